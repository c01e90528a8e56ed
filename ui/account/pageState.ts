import { useLocation } from "react-router";

/** The e-mail address the account pages hand each other. */
export function useRouteEmail(): string {
  const state = useLocation().state as { email?: unknown } | null;
  return typeof state?.email === "string" ? state.email : "";
}
