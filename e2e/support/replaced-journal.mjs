// What a page says over itself in the moment before it reloads for a journal
// replaced under it: kept in the page's session storage as it appears, so a
// test reads it after the reload however briefly it was shown.
const SEEN_KEY = "e2e:journal-replaced-overlay";

/** From now on, the overlay's words are kept as it appears. */
export function recordReplacedOverlay(page) {
  return page.evaluate((key) => {
    sessionStorage.removeItem(key);
    const keep = () => {
      const overlay = document.querySelector("[data-testid=journal-replaced]");
      if (overlay) sessionStorage.setItem(key, overlay.textContent ?? "");
    };
    new MutationObserver(keep).observe(document.body, { childList: true, subtree: true, characterData: true });
  }, SEEN_KEY);
}

/** The words the overlay showed, or null when it never appeared. */
export const replacedOverlaySeen = (page) => page.evaluate((key) => sessionStorage.getItem(key), SEEN_KEY);
