// One stored read of a chart: structure, summary, observations, the levels
// above and below, and the key levels as the model wrote them.
import { MoveRight, TrendingDown, TrendingUp, type LucideIcon } from "lucide-react";
import type { ReactNode } from "react";
import { fmtFixed, fmtTime } from "../shell/format";
import { useT } from "../shell/i18n/i18n";
import { Badge } from "../shell/kit";
import { TREND_LABEL_KEYS } from "../market/levels";
import { isProviderKind, providerShortLabel } from "./catalogue";
import { isCurrentRead, type AiAnalysisRecord, type KeyLevel, type ReadStructure } from "./chartRead";
import { LocalAiNote } from "./LocalAiNote";

const STRUCTURE_TREND = { uptrend: "up", downtrend: "down", range: "range" } as const;

const STRUCTURE_LOOK: Record<ReadStructure, { icon: LucideIcon; tone: string }> = {
  uptrend: { icon: TrendingUp, tone: "text-bull" },
  downtrend: { icon: TrendingDown, tone: "text-bear" },
  range: { icon: MoveRight, tone: "text-fg-secondary" },
};

/** The row's stamp is UTC ("YYYY-MM-DD HH:MM:SS"). */
const fromUtcStamp = (stamp: string): Date => new Date(`${stamp.replace(" ", "T")}Z`);

export function ChartReadView({ analysis }: { analysis: AiAnalysisRecord }) {
  const { t } = useT();
  const provider = isProviderKind(analysis.provider) ? providerShortLabel(analysis.provider) : analysis.provider;
  const header = (
    <header className="flex items-center gap-2">
      <h3 className="flex-1 text-[13px] font-semibold">{t("ai.readTitle")}</h3>
      <Badge>{`${provider} · ${analysis.model}`}</Badge>
    </header>
  );
  const timeLine = (
    <p className="text-[11px] text-fg-muted">
      {t("ai.analyzedAt", { time: fmtTime(fromUtcStamp(analysis.createdAt)) })}
      {analysis.elapsedMs != null && t("ai.inSeconds", { s: fmtFixed(analysis.elapsedMs / 1000, 1) })}
    </p>
  );

  if (!isCurrentRead(analysis)) {
    const levels = Array.isArray(analysis.read.key_levels) ? (analysis.read.key_levels as KeyLevel[]) : [];
    return (
      <article className="flex flex-col gap-3" data-read="legacy">
        {header}
        <p className="text-[12px] text-fg-secondary">{t("ai.legacy")}</p>
        <KeyLevelsList levels={levels} />
        {timeLine}
      </article>
    );
  }

  const { read } = analysis;
  const look = STRUCTURE_LOOK[read.structure] ?? STRUCTURE_LOOK.range;
  const Icon = look.icon;
  return (
    <article className="flex flex-col gap-3" data-read="current">
      {header}
      <div className={`flex items-center gap-1.5 text-[13px] font-semibold ${look.tone}`}>
        <Icon size={16} aria-hidden="true" />
        {t(TREND_LABEL_KEYS[STRUCTURE_TREND[read.structure] ?? "range"])}
      </div>
      <LocalAiNote kind={analysis.provider} />
      {read.summary !== "" && <p className="text-[13px] leading-relaxed">{read.summary}</p>}
      <Section title={t("ai.observations")}>
        <ul className="flex flex-col gap-1">
          {read.observations.map((observation, index) => (
            <li key={index} className="flex gap-2 text-[12px] leading-relaxed">
              <span aria-hidden="true" className="text-fg-muted">
                •
              </span>
              <span>{observation}</span>
            </li>
          ))}
        </ul>
      </Section>
      <Section title={t("ai.levelsToWatch")}>
        <dl className="flex flex-col gap-1.5 text-[12px] leading-relaxed">
          <div>
            <dt className="inline font-semibold text-bear">{t("ai.above")}</dt> <dd className="inline">{read.above}</dd>
          </div>
          <div>
            <dt className="inline font-semibold text-bull">{t("ai.below")}</dt> <dd className="inline">{read.below}</dd>
          </div>
        </dl>
      </Section>
      <KeyLevelsList levels={read.key_levels} />
      <footer className="flex flex-col gap-1">
        <p className="text-[11px] text-fg-muted">{t("ai.levelsNote")}</p>
        {timeLine}
      </footer>
    </article>
  );
}

export function KeyLevelsList({ levels }: { levels: readonly KeyLevel[] }) {
  const { t } = useT();
  if (levels.length === 0) return null;
  return (
    <Section title={t("ai.keyLevels")}>
      <ul className="flex flex-col gap-1">
        {levels.map((level, index) => (
          <li key={index} className="flex items-center justify-between gap-3 text-[12px]">
            <span className="min-w-0 truncate text-fg-secondary" title={level.label}>
              {level.label}
            </span>
            <span className="shrink-0 font-semibold">{level.price}</span>
          </li>
        ))}
      </ul>
    </Section>
  );
}

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="flex flex-col gap-1.5">
      <h4 className="text-[11px] font-semibold tracking-wide text-fg-muted">{title}</h4>
      {children}
    </section>
  );
}
