// Trading sessions and the `active_sessions` setting.
import { getSetting } from "../journal/db";

export const SESSIONS = ["ASIA", "LONDON", "NEW_YORK"] as const;
export type Session = (typeof SESSIONS)[number];

const isSession = (value: unknown): value is Session =>
  typeof value === "string" && (SESSIONS as readonly string[]).includes(value);

/** The stored sessions in stored order; anything unreadable gives none. */
export function parseActiveSessions(stored: string | null): Session[] {
  try {
    const parsed: unknown = JSON.parse(stored ?? "[]");
    return Array.isArray(parsed) ? parsed.filter(isSession) : [];
  } catch {
    return [];
  }
}

export async function loadActiveSessions(): Promise<Session[]> {
  try {
    return parseActiveSessions(await getSetting("active_sessions"));
  } catch {
    return [];
  }
}
