// Temporary page: only its title until the page itself is built.
import { useT } from "../shell/i18n/i18n";
import { PageHeader } from "../shell/kit";

export function AnalysisPage() {
  const { t } = useT();
  return <PageHeader title={t("nav.ai")} />;
}
