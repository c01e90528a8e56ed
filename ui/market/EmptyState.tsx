import type { ReactNode } from "react";
import { Card } from "../shell/kit";

/** The centred card a market page shows instead of its content. */
export function EmptyState({ title, body, action }: { title: string; body: string; action?: ReactNode }) {
  return (
    <Card className="mx-auto mt-10 max-w-[560px] text-center">
      <h2 className="text-[17px] font-semibold">{title}</h2>
      <p className="mt-2 text-[13px] text-fg-secondary">{body}</p>
      {action && <div className="mt-4 flex justify-center">{action}</div>}
    </Card>
  );
}
