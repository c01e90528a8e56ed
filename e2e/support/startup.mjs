// How long a helper waits for something to start (a browser, a host, the
// first page). Generous, because several test files start at once on a
// loaded machine, but bounded, so a host that never comes up still fails.
export const STARTUP_TIMEOUT_MS = Number(process.env.FQ_E2E_STARTUP_TIMEOUT_MS ?? 90_000);

// How long a page of the app waits for an element or an answer by default:
// longer than Playwright's 30 s, since the first screen can take that long
// while several hosts and browsers start beside it.
export const PAGE_WAIT_MS = Number(process.env.FQ_E2E_PAGE_WAIT_MS ?? 60_000);

/** Adds a helper's captured output to an error, so node --test prints what the process said. */
export function withOutput(error, label, output) {
  const text = output?.trim() ? output.trimEnd() : "(nothing)";
  const wrapped = new Error(`${error?.message ?? error}\n--- ${label} said ---\n${text}`, { cause: error });
  return wrapped;
}
