// Another local user without the key: `count` connections to the browser host
// open at all times, each replaced by a new one when its time is up.
//   node flood.mjs <port> <count> <refused|idle>
//   refused: each sends a complete GET without the key, never reads the answer
//            and holds on for 2 to 3 s (longer than any drain of the host)
//   idle:    each sends nothing and is replaced after 50 to 150 ms, so that
//            thousands of new connections a second keep arriving
// Prints "ready" once each of the first `count` has connected; runs until killed.
import net from "node:net";

const [port, count, mode] = [Number(process.argv[2]), Number(process.argv[3]), process.argv[4]];
const request = `GET /not-the-key/ HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`;
const hold = mode === "refused" ? () => 2000 + Math.random() * 1000 : () => 50 + Math.random() * 100;
let connected = 0;

function connect() {
  const socket = net.connect({ port, host: "127.0.0.1" });
  let replaced = false;
  const replace = () => {
    if (replaced) return;
    replaced = true;
    socket.destroy();
    setImmediate(connect);
  };
  socket.on("connect", () => {
    if (mode === "refused") socket.write(request);
    socket.pause(); // never read
    if (++connected === count) process.stdout.write("ready\n");
    setTimeout(replace, hold());
  });
  socket.on("error", replace);
  socket.on("close", replace);
}

for (let i = 0; i < count; i += 1) connect();
