import { Upload } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { CandleWorkStale, useCandleWork } from "../../market/candleWork";
import { ImportModal } from "../../market/ImportModal";
import { refusedFile } from "../../market/importFile";
import { convertCandleZone } from "../../market/importer";
import { BROKER_ZONES, isBrokerZone, loadBrokerZone, zoneLabel, type BrokerZone } from "../../market/zones";
import { useT } from "../i18n/i18n";
import { Button, Field, Select } from "../kit";
import { usePair } from "../pairs";
import { StepFrame } from "./StepFrame";
import { StepButton } from "./StepButton";
import { useAnswers } from "./useAnswers";

export function MarketStep() {
  const { t } = useT();
  const { defaultSymbol } = usePair();
  const [answers, update] = useAnswers();
  const [file, setFile] = useState<File | null>(null);
  const [imported, setImported] = useState<string | null>(null);
  const [refused, setRefused] = useState(false);
  const work = useCandleWork();
  const chooser = useRef<HTMLInputElement>(null);

  // A file dropped beside the drop area is not opened by the web view.
  useEffect(() => {
    const stop = (event: DragEvent) => event.preventDefault();
    window.addEventListener("dragover", stop);
    window.addEventListener("drop", stop);
    return () => {
      window.removeEventListener("dragover", stop);
      window.removeEventListener("drop", stop);
    };
  }, []);

  // Another page changed the zone: the saved one is shown again.
  const readZone = () => {
    loadBrokerZone().then((zone) => update({ zone }), () => undefined);
  };

  // Candles imported under the old zone are re-timed before the new zone is saved.
  const changeZone = async (next: BrokerZone) => {
    if (next === answers.zone) return;
    await convertCandleZone(answers.zone, next).catch((error: unknown) => {
      if (error instanceof CandleWorkStale) readZone();
      throw error;
    });
    update({ zone: next });
  };

  const choose = (chosen: File | undefined) => {
    if (!chosen) return;
    setRefused(refusedFile(chosen));
    if (!refusedFile(chosen)) setFile(chosen);
  };

  return (
    <StepFrame
      title={t("onboarding.market.title")}
      subtitle={t("onboarding.market.subtitle")}
      back={2}
      buttons={
        <>
          {imported === null && (
            <StepButton action="skip-market" to="/welcome/4" variant="ghost">
              {t("onboarding.market.skip")}
            </StepButton>
          )}
          <StepButton action="continue" to="/welcome/4" variant="primary">
            {t("onboarding.continue")}
          </StepButton>
        </>
      }
      overlay={
        file && (
          <ImportModal
            file={file}
            zone={answers.zone}
            defaultSymbol={defaultSymbol}
            onZoneChange={changeZone}
            onZoneStale={readZone}
            onClose={() => setFile(null)}
            onImported={(summary) => {
              setFile(null);
              setImported(summary);
            }}
          />
        )
      }
    >
      <Field label={t("onboarding.market.zone")} hint={<span className="text-[12px] text-fg-muted">{t("onboarding.market.zoneHint")}</span>}>
        <Select
          value={answers.zone}
          disabled={work !== null}
          data-testid="setup-zone"
          onChange={(event) => {
            const next = event.target.value;
            if (isBrokerZone(next)) changeZone(next).catch((error) => console.error("Failed to change the broker zone", error));
          }}
        >
          {BROKER_ZONES.map((zone) => (
            <option key={zone} value={zone}>
              {zoneLabel(zone, t)}
            </option>
          ))}
        </Select>
      </Field>
      <div
        data-testid="setup-drop"
        onDragOver={(event) => event.preventDefault()}
        onDrop={(event) => {
          event.preventDefault();
          choose(event.dataTransfer.files[0]);
        }}
        className="flex flex-col items-center gap-2 rounded-xl border-2 border-dashed border-line px-6 py-8 text-center"
      >
        <Upload size={24} strokeWidth={1.5} className="text-fg-muted" aria-hidden="true" />
        <p className="text-[13px] font-semibold">{t("onboarding.market.drop")}</p>
        <p className="text-[12px] text-fg-secondary">{t("onboarding.market.dropHint")}</p>
        <Button size="sm" onClick={() => chooser.current?.click()}>
          {t("common.chooseFile")}
        </Button>
        {/* No type filter: MT5 saves exports as .csv, .txt or without an extension. */}
        <input
          ref={chooser}
          type="file"
          hidden
          data-testid="setup-file"
          onChange={(event) => {
            choose(event.target.files?.[0]);
            event.target.value = "";
          }}
        />
        {refused && (
          <p role="alert" className="text-[12px] text-bear">
            {t("market.notCsv")}
          </p>
        )}
        {imported !== null && (
          <p role="status" className="text-[12px] font-medium text-bull" data-testid="setup-imported">
            {imported}
          </p>
        )}
      </div>
    </StepFrame>
  );
}
