// Failures of the AI keys as the native side words them, with the opening of
// the dictionary's words for each in both languages, for the places that show
// an AI command's failure.
export const KEYRING_FAILURES = [
  {
    name: "no keyring",
    raw: "Secret Service: Could not connect: No such file or directory",
    words: {
      en: "Fern Quill couldn’t use the system keyring, where API keys are kept",
      id: "Fern Quill tidak bisa memakai keyring sistem, tempat kunci API disimpan",
    },
  },
  {
    name: "keys held back after a switch",
    raw: "Could not switch AI keys: Secret Service: Cannot autolaunch D-Bus without X11 $DISPLAY",
    words: {
      en: "When accounts were switched, Fern Quill couldn’t move the saved API keys in the system keyring",
      id: "Saat akun diganti, Fern Quill tidak bisa memindahkan kunci API yang tersimpan di keyring sistem",
    },
  },
] as const;

export type Language = "en" | "id";

/** Every failure in every language, as rows of a test table. */
export const KEYRING_CASES = KEYRING_FAILURES.flatMap((failure) =>
  (["en", "id"] as const).map((language) => ({ ...failure, language, shown: failure.words[language] })),
);

/** The element's text with its error details left out. */
export function textOutsideDetails(element: Element): string {
  const copy = element.cloneNode(true) as Element;
  copy.querySelectorAll("details").forEach((details) => details.remove());
  return copy.textContent ?? "";
}
