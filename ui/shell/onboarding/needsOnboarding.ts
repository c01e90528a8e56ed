// Whether the first-run setup opens, and marking it done. Kept apart from the
// setup itself: the gate runs on every start and needs only these.
import { getDb, getSetting, setSetting } from "../../journal/db";

const DONE = "true";

/** The gate's check: a journal that never finished the setup and holds neither trades nor screenshots. */
export async function needsOnboarding(): Promise<boolean> {
  if ((await getSetting("onboarding_done")) === DONE) return false;
  const db = await getDb();
  const rows = await db.select<{ n: number }[]>(
    "SELECT (SELECT COUNT(*) FROM trades) + (SELECT COUNT(*) FROM screenshots) AS n",
  );
  if ((rows[0]?.n ?? 0) > 0) {
    // A journal from before the setup existed, or restored data.
    await setSetting("onboarding_done", DONE);
    return false;
  }
  return true;
}

export const markOnboardingDone = (): Promise<void> => setSetting("onboarding_done", DONE);
