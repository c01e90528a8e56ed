import { useEffect, useState } from "react";
import { getSetting, setSetting } from "../../journal/db";
import { useT } from "../i18n/i18n";
import { Card, CardSkeleton, Segmented } from "../kit";
import { cx } from "../kit/cx";
import { ALL_PAIRS, PairSelect, SESSIONS, usePair, type Session } from "../pairs";
import { SettingsRow } from "./SettingsRow";

export const SCREENSHOT_TIMEFRAMES = ["M5", "M15", "H1", "H4", "D1"] as const;

const save = (key: string, value: string) =>
  setSetting(key, value).catch((error) => console.error(`Failed to save ${key}`, error));

/** The sessions of a stored text in catalogue order; null for text that is not JSON. */
export function readSessions(stored: string | null): Session[] | null {
  let parsed: unknown;
  try {
    parsed = JSON.parse(stored ?? "[]");
  } catch {
    return null;
  }
  if (!Array.isArray(parsed)) return null;
  return SESSIONS.filter((session) => parsed.includes(session));
}

export function toggleSession(current: readonly Session[], session: Session): Session[] {
  const on = current.includes(session);
  return SESSIONS.filter((s) => (s === session ? !on : current.includes(s)));
}

export function TradingSettingsCard() {
  const { t } = useT();
  const { active } = usePair();
  const [loading, setLoading] = useState(true);
  const [pair, setPair] = useState("last");
  const [timeframe, setTimeframe] = useState("H1");
  const [sessions, setSessions] = useState<Session[]>(["LONDON", "NEW_YORK"]);

  useEffect(() => {
    let live = true;
    Promise.all([getSetting("default_pair"), getSetting("default_timeframe"), getSetting("active_sessions")])
      .then(
        ([storedPair, storedTimeframe, storedSessions]) => {
          if (!live) return;
          if (storedPair) setPair(storedPair);
          if (storedTimeframe) setTimeframe(storedTimeframe);
          const list = readSessions(storedSessions);
          if (list) setSessions(list);
        },
        (error) => console.error("Failed to load trading settings", error),
      )
      .finally(() => {
        if (live) setLoading(false);
      });
    return () => {
      live = false;
    };
  }, []);

  if (loading) return <CardSkeleton rows={3} />;

  const lastLabel = t("settings.lastUsed", { pair: active === ALL_PAIRS ? t("pairs.allPairs") : active });
  return (
    <Card title={t("settings.trading")}>
      <SettingsRow title={t("settings.defaultPair")} desc={t("settings.defaultPairDesc")}>
        <PairSelect
          label={t("settings.defaultPair")}
          value={pair}
          leading={[
            { value: "last", label: lastLabel },
            { value: ALL_PAIRS, label: t("pairs.allPairs") },
          ]}
          onChange={(value) => {
            setPair(value);
            save("default_pair", value);
          }}
        />
      </SettingsRow>
      <SettingsRow title={t("settings.defaultTimeframe")} desc={t("settings.defaultTimeframeDesc")}>
        <Segmented
          options={SCREENSHOT_TIMEFRAMES}
          value={timeframe as (typeof SCREENSHOT_TIMEFRAMES)[number]}
          label={t("settings.defaultTimeframe")}
          onChange={(value) => {
            setTimeframe(value);
            save("default_timeframe", value);
          }}
        />
      </SettingsRow>
      <SettingsRow title={t("settings.sessions")} desc={t("settings.sessionsDesc")}>
        {SESSIONS.map((session) => {
          const on = sessions.includes(session);
          return (
            <button
              key={session}
              type="button"
              aria-pressed={on}
              onClick={() => {
                const next = toggleSession(sessions, session);
                setSessions(next);
                save("active_sessions", JSON.stringify(next));
              }}
              className={cx(
                "h-8 rounded-full border px-3 text-[12px] font-medium transition",
                on ? "border-bull bg-bull-subtle text-bull" : "border-line text-fg-secondary hover:bg-hover",
              )}
            >
              {t(`settings.session.${session}`)}
            </button>
          );
        })}
      </SettingsRow>
    </Card>
  );
}
