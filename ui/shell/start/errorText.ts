import { isRouteErrorResponse } from "react-router";
import { APP_VERSION } from "../updates/version";

export type DbErrorKind = "newer" | "split" | "failed";

/**
 * A journal whose ledger names a migration this build lacks was opened by a
 * newer version; one the start found in pieces (a switch of accounts cut
 * short) is not opened in this run.
 */
export function dbErrorKind(text: string): DbErrorKind {
  const lower = text.toLowerCase();
  if (lower.includes("previously applied but is missing")) return "newer";
  if (lower.includes("the journal is split; it is not opened")) return "split";
  return "failed";
}

export const errorText = (error: unknown): string =>
  error instanceof Error ? error.message : typeof error === "string" ? error : JSON.stringify(error) ?? String(error);

export function errorSummary(error: unknown): { summary: string; stack: string } {
  if (isRouteErrorResponse(error)) return { summary: `${error.status} ${error.statusText}`, stack: "" };
  if (error instanceof Error) return { summary: `${error.name}: ${error.message}`, stack: error.stack ?? "" };
  return { summary: String(error), stack: "" };
}

/** The lines a user can send with a problem report; empty lines are dropped. */
export function detailsBlock(...lines: string[]): string {
  return [`Fern Quill ${APP_VERSION}`, ...lines].filter((line) => line.trim() !== "").join("\n");
}
