// The update that can be downloaded, filled by background checks, and the
// calls of the update commands.
import { useEffect, useSyncExternalStore } from "react";
import { invoke } from "../bridge";

export interface AppInfo {
  version: string;
  env: string;
}

export interface UpdateInfo {
  latest: string | null;
  date: string | null;
  url: string | null;
}

export interface AvailableUpdate {
  version: string;
  url: string;
}

export type UpdateStatus =
  | { kind: "checking" }
  | { kind: "latest"; checkedAt: Date }
  | { kind: "available"; version: string; date: Date; url: string }
  | { kind: "failed"; reason: "offline" | "server" };

export const UPDATE_CHECK_INTERVAL_MS = 6 * 60 * 60 * 1000;

export const appInfo = (): Promise<AppInfo> => invoke<AppInfo>("app_info");
export const checkForUpdate = (): Promise<UpdateInfo> => invoke<UpdateInfo>("update_check");
export const openUpdate = (url: string): Promise<null> => invoke<null>("update_open", { url });

let available: AvailableUpdate | null = null;
const listeners = new Set<() => void>();

export const getAvailableUpdate = (): AvailableUpdate | null => available;

export function subscribeAvailableUpdate(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export function setAvailableUpdate(value: AvailableUpdate | null): void {
  if (value?.version === available?.version && value?.url === available?.url) return;
  available = value;
  for (const listener of [...listeners]) listener();
}

export function toAvailableUpdate(info: UpdateInfo): AvailableUpdate | null {
  return info.latest && info.url ? { version: info.latest, url: info.url } : null;
}

export async function refreshAvailableUpdate(): Promise<void> {
  try {
    setAvailableUpdate(toAvailableUpdate(await checkForUpdate()));
  } catch (error) {
    console.warn("background update check failed", error);
  }
}

/** The available update; checks at mount and every 6 hours while mounted. */
export function useUpdateAvailable(): AvailableUpdate | null {
  useEffect(() => {
    void refreshAvailableUpdate();
    const timer = setInterval(() => void refreshAvailableUpdate(), UPDATE_CHECK_INTERVAL_MS);
    return () => clearInterval(timer);
  }, []);
  return useSyncExternalStore(subscribeAvailableUpdate, getAvailableUpdate);
}

export const updateErrorKind = (error: unknown): "offline" | "server" => (error === "offline" ? "offline" : "server");

export function parseReleaseDate(text: string | null): Date | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text ?? "");
  if (!match) return null;
  return new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3]));
}

export function updateStatus(info: UpdateInfo, checkedAt: Date): UpdateStatus {
  const date = parseReleaseDate(info.date);
  if (info.latest && info.url && date) return { kind: "available", version: info.latest, date, url: info.url };
  return { kind: "latest", checkedAt };
}

/** For tests: an interface that has just loaded. */
export function resetUpdateStore(): void {
  available = null;
  listeners.clear();
}
