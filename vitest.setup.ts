// The machine running the tests may be busy with other builds: give the
// interface's asynchronous waits room, while a missing element still fails.
import { configure } from "@testing-library/dom";

configure({ asyncUtilTimeout: 10_000 });

// What the web view has and jsdom lacks: sizes are never observed and nothing scrolls.
if (typeof globalThis.ResizeObserver === "undefined") {
  globalThis.ResizeObserver = class {
    observe() {}
    unobserve() {}
    disconnect() {}
  };
}
if (typeof Element !== "undefined" && !Element.prototype.scrollIntoView) Element.prototype.scrollIntoView = () => undefined;
