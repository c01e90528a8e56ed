// Starts the fake AI provider (tools/fake-ai-provider) on 127.0.0.1 for one
// test file and wraps its admin calls.
import { spawn } from "node:child_process";
import path from "node:path";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");

/**
 * @returns {Promise<{url: string, config: (c: object) => Promise<void>, script: (route: string, replies: object[], sticky?: boolean) => Promise<void>,
 *   release: (hold: string) => Promise<void>, reset: () => Promise<void>, requests: () => Promise<Array<{method: string, path: string, headers: object, body: string}>>,
 *   stop: () => Promise<void>}>}
 */
export async function startFakeAi() {
  const child = spawn(process.execPath, [path.join(root, "tools/fake-ai-provider/server.mjs"), "--port", "0"], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  const url = await new Promise((resolve, reject) => {
    let output = "";
    const timer = setTimeout(() => reject(new Error(`fake AI provider printed no address: ${output}`)), 10000);
    child.stdout.on("data", (chunk) => {
      output += chunk;
      const match = /^(http:\/\/127\.0\.0\.1:\d+)\n/.exec(output);
      if (match) {
        clearTimeout(timer);
        resolve(match[1]);
      }
    });
    child.on("exit", (code) => reject(new Error(`fake AI provider exited ${code}`)));
  });
  const post = async (route, body) => {
    const response = await fetch(`${url}/__admin/${route}`, { method: "POST", body: JSON.stringify(body) });
    if (!response.ok) throw new Error(`fake AI ${route}: ${response.status} ${await response.text()}`);
  };
  return {
    url,
    config: (config) => post("config", config),
    script: (route, replies, sticky = false) => post("script", { route, replies, sticky }),
    release: (hold) => post("release", { hold }),
    reset: () => post("reset", {}),
    async requests() {
      const response = await fetch(`${url}/__admin/requests`);
      return response.json();
    },
    async stop() {
      if (child.exitCode === null) {
        child.kill("SIGTERM");
        await new Promise((resolve) => child.once("exit", resolve));
      }
    },
  };
}
