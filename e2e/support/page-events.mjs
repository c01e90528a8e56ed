// A paste or a drop made in a page for the page it shows. A page adds its
// listener in an effect, which may run a moment after the page has drawn;
// each of the app's handlers cancels an event it takes, so the event is sent
// again until one has, and a test never pastes into a page not yet listening.

/**
 * The source of an async function, for a test's own page script: it
 * dispatches on the window the event `make()` builds until a listener
 * cancels it, and throws when none has within the page's wait.
 */
export const dispatchUntilTaken = `async (make) => {
  const end = performance.now() + 60000;
  for (;;) {
    const event = make();
    if (!window.dispatchEvent(event)) return;
    if (performance.now() > end) throw new Error("nothing on the page took the " + event.type);
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));
  }
}`;
