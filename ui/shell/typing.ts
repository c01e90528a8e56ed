// Whether the trader typed anything into this page since it loaded: a reload
// the page did not ask for loses what was typed and not saved, and the page
// says so only when there was typing to lose.

let typed = false;
let watching = false;

// Fields that take typed text; a tick, a slider or a chosen file is not typing.
const NOT_TYPED = new Set(["checkbox", "radio", "range", "color", "file", "button", "submit", "reset", "image", "hidden"]);

function takesTyping(target: EventTarget | null): boolean {
  if (target instanceof HTMLTextAreaElement) return true;
  if (target instanceof HTMLInputElement) return !NOT_TYPED.has(target.type);
  return target instanceof HTMLElement && target.isContentEditable;
}

/** From now on, the trader's typing into any field of the page is noted. */
export function watchTyping(target: Document = document): void {
  if (watching) return;
  watching = true;
  target.addEventListener(
    "input",
    (event) => {
      if (takesTyping(event.target)) typed = true;
    },
    true,
  );
}

export const typedHere = (): boolean => typed;

/** For tests: a page that has just loaded. */
export function resetTyping(): void {
  typed = false;
}
