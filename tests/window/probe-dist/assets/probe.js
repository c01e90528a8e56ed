// Checks what the interface needs of the web view under our schemes and
// policy, then reports to the native side.
const results = { moduleScript: true };

async function check(name, run) {
  try {
    results[name] = await run();
  } catch (error) {
    results[name] = `error: ${error}`;
  }
}

await check("moduleWorkerFetch", () =>
  new Promise((resolve, reject) => {
    const worker = new Worker("/assets/worker.js", { type: "module" });
    worker.onmessage = (event) => resolve(event.data);
    worker.onerror = (event) => reject(event.message || "worker error");
  }),
);

await check("wasm", async () => {
  // (module (func (export "two") (result i32) i32.const 2))
  const bytes = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 127, 3, 2, 1, 0, 7, 7,
    1, 3, 116, 119, 111, 0, 0, 10, 6, 1, 4, 0, 65, 2, 11]);
  const { instance } = await WebAssembly.instantiate(bytes);
  return instance.exports.two();
});

await check("sessionStorage", () => {
  sessionStorage.setItem("probe", "kept");
  return sessionStorage.getItem("probe");
});

await check("rawPost", async () => {
  const body = new Uint8Array([137, 80, 78, 71, 0, 255]);
  const response = await fetch("ipc://localhost/probe_echo", {
    method: "POST",
    headers: { "Content-Type": "application/octet-stream", "x-ext": "png", "x-month": "2024/05" },
    body,
  });
  return await response.json();
});

await check("jsonPost", async () => {
  const response = await fetch("ipc://localhost/app_info", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: "{}",
  });
  return await response.text();
});

await check("inlineBlocked", async () => {
  const script = document.createElement("script");
  script.textContent = "window.__inlineRan = true";
  document.body.append(script);
  await new Promise((resolve) => setTimeout(resolve, 50));
  return window.__inlineRan !== true;
});

await check("screenshotImage", async () => {
  const dir = await (await fetch("ipc://localhost/plugin%3Apath%7Cresolve_directory", {
    method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ directory: "appData" }),
  })).json();
  const load = (path) => new Promise((resolve) => {
    const img = new Image();
    img.crossOrigin = "anonymous";
    img.onload = () => {
      const canvas = document.createElement("canvas");
      canvas.width = img.naturalWidth;
      canvas.height = img.naturalHeight;
      const ctx = canvas.getContext("2d");
      ctx.drawImage(img, 0, 0);
      try {
        ctx.getImageData(0, 0, 1, 1);
        resolve("readable");
      } catch {
        resolve("tainted");
      }
    };
    img.onerror = () => resolve("refused");
    img.src = `asset://localhost/${encodeURIComponent(path)}`;
  });
  return { shot: await load(`${dir}/screenshots/2024/05/a.png`), journal: await load(`${dir}/fernquill.db`) };
});

await fetch("ipc://localhost/probe_report", {
  method: "POST",
  headers: { "Content-Type": "application/json" },
  body: JSON.stringify(results),
});
