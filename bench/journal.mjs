// Every write a page makes names the journal it opened (header "x-journal"),
// whose id it takes from `journal_id` right after `plugin:sql|load`, as the
// interface's bridge does; a benchmark's own page code goes the same road.

export const JOURNAL_HEADER = "x-journal";

/**
 * The id in an answer of `journal_id` ({journal, replacedBy}). Also run inside
 * pages, as `(${journalIdOf})(answer)`: it uses nothing outside itself.
 */
export function journalIdOf(answer) {
  // Builds before the answer named how the journal was made answered the bare
  // id; a side-by-side run (--compare-build) may drive one.
  return typeof answer === "string" ? answer : answer.journal;
}

/** What a server standing in for the host answers to `journal_id`. */
export const journalIdAnswer = (id) => ({ journal: id, replacedBy: null });
