import { AccountCard } from "../../account/AccountCard";
import { AiProviderCard } from "../../ai/AiProviderCard";
import { DataStorageCard } from "../../backup/DataStorageCard";
import { useT } from "../i18n/i18n";
import { PageHeader } from "../kit";
import { AboutCard } from "../updates/AboutCard";
import { DisplaySettingsCard } from "./DisplaySettingsCard";
import { TradingSettingsCard } from "./TradingSettingsCard";

export function SettingsPage() {
  const { t } = useT();
  return (
    <>
      <PageHeader title={t("nav.settings")} subtitle={t("settings.subtitle")} />
      <TradingSettingsCard />
      <DisplaySettingsCard />
      <DataStorageCard />
      <AiProviderCard />
      <AboutCard />
      <AccountCard />
    </>
  );
}
