// Temporary page: only its title until the page itself is built.
import { useT } from "../i18n/i18n";
import { PageHeader } from "../kit";

export function OnboardingPage() {
  const { t } = useT();
  return <PageHeader title={t("nav.dashboard")} />;
}
