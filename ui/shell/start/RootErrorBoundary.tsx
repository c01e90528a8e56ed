// Catches a render failure above the router (language, journal gate, account),
// which no route error element covers: the full-screen card in English.
import { RotateCw } from "lucide-react";
import { Component, type ReactNode } from "react";
import { lookupText } from "../i18n/i18n";
import { Button } from "../kit";
import { ErrorCard } from "./ErrorCard";
import { ErrorDetails } from "./ErrorDetails";
import { EarlierRunCard, useFromEarlierRun } from "./EarlierRun";
import { detailsBlock, errorSummary } from "./errorText";

const english = (key: string) => lookupText("en", key);

function RootErrorCard({ error }: { error: unknown }) {
  const earlierRun = useFromEarlierRun();
  if (earlierRun) return <EarlierRunCard t={english} fullScreen />;
  const { summary, stack } = errorSummary(error);
  return (
    <ErrorCard title={english("error.title")} fullScreen>
      <p className="text-[13px] text-fg-secondary">{english("error.body")}</p>
      <Button variant="primary" icon={RotateCw} onClick={() => location.reload()}>
        {english("error.reload")}
      </Button>
      <ErrorDetails t={english} details={detailsBlock(`Page: ${location.hash.slice(1) || "/"}`, summary, stack)} />
    </ErrorCard>
  );
}

export class RootErrorBoundary extends Component<{ children: ReactNode }, { error: unknown; failed: boolean }> {
  state = { error: null as unknown, failed: false };

  static getDerivedStateFromError(error: unknown) {
    return { error, failed: true };
  }

  componentDidCatch(error: unknown) {
    console.error("The interface failed to render", error);
  }

  render() {
    if (!this.state.failed) return this.props.children;
    return <RootErrorCard error={this.state.error} />;
  }
}
