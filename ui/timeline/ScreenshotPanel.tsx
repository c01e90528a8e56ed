// The side panel beside the selected screenshot: its details (with the market
// context) or its AI reads.
import { AiPanel } from "../ai/AiPanel";
import { useT } from "../shell/i18n/i18n";
import { Segmented } from "../shell/kit";
import type { ScreenshotRecord } from "./api";
import { MarketContextCard } from "./MarketContextCard";
import type { MarketContext } from "./marketContextTypes";
import { ScreenshotDetails } from "./ScreenshotDetails";
import { PANEL_TABS, type PanelTab } from "./timelineView";

export interface ScreenshotPanelProps {
  tab: PanelTab;
  onTabChange: (tab: PanelTab) => void;
  context: MarketContext | null;
  screenshot: ScreenshotRecord;
  tagSuggestions: readonly string[];
  onChanged: () => void;
  onDeleted: () => void;
  onError: (message: string) => void;
}

const TAB_KEYS: Record<PanelTab, string> = { Details: "detail.tabDetails", "AI Analysis": "detail.tabAi" };

export function ScreenshotPanel({ tab, onTabChange, context, screenshot, tagSuggestions, onChanged, onDeleted, onError }: ScreenshotPanelProps) {
  const { t } = useT();
  return (
    <aside className="flex w-[300px] shrink-0 flex-col gap-4" data-screenshot-panel="">
      <Segmented
        options={PANEL_TABS}
        value={tab}
        onChange={onTabChange}
        label={t("detail.panel")}
        format={(option) => t(TAB_KEYS[option])}
        fill
      />
      {tab === "Details" ? (
        <>
          <ScreenshotDetails screenshot={screenshot} tagSuggestions={tagSuggestions} onChanged={onChanged} onDeleted={onDeleted} onError={onError} />
          <MarketContextCard screenshot={screenshot} context={context} />
        </>
      ) : (
        <AiPanel screenshot={screenshot} />
      )}
    </aside>
  );
}
