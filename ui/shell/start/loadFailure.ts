// The interface's own code could not be loaded, so neither React nor the
// dictionaries are there to show an error page: this draws the error card's
// look by hand. A page whose program has restarted since (every start has an
// address of its own) says so, since reloading it cannot help.
import { pageStillServed } from "../bridge";
import { LOAD_FAILURE_TEXTS } from "../i18n/loadFailureTexts";

type Language = keyof typeof LOAD_FAILURE_TEXTS;

function element<K extends keyof HTMLElementTagNameMap>(tag: K, className: string, text?: string): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

export async function showLoadFailure(root: HTMLElement, language: Language): Promise<void> {
  const texts = LOAD_FAILURE_TEXTS[language];
  const served = await pageStillServed();
  const screen = element("div", "flex h-full overflow-y-auto bg-app p-8");
  const card = element(
    "div",
    "m-auto flex w-full max-w-[520px] flex-col items-center gap-4 rounded-2xl border border-line bg-surface p-8 text-center",
  );
  card.setAttribute("role", "alert");
  card.append(
    element("h1", "text-[18px] font-bold", served ? texts["error.title"] : texts["error.restartedTitle"]),
    element("p", "text-[13px] text-fg-secondary", served ? texts["error.body"] : texts["error.restartedBody"]),
  );
  if (served) {
    const reload = element("button", "rounded-lg bg-primary px-4 py-2 text-[13px] font-semibold text-on-accent", texts["error.reload"]);
    reload.type = "button";
    reload.addEventListener("click", () => location.reload());
    card.append(reload);
  }
  screen.append(card);
  root.replaceChildren(screen);
}
