import { Navigate, Outlet, useLocation } from "react-router";
import { FullPageSkeleton } from "../shell/kit";
import { useAccount } from "./AccountProvider";

/** Everything that needs a signed-in trader. */
export function RequireAccount() {
  const { status } = useAccount();
  const { pathname } = useLocation();
  if (status === "loading") return <FullPageSkeleton />;
  if (status === "signedOut") return <Navigate to="/sign-in" replace state={{ from: pathname }} />;
  return <Outlet />;
}

/** The account pages: a signed-in trader goes back where the guard stopped them. */
export function AuthOnly() {
  const { status } = useAccount();
  const location = useLocation();
  if (status === "loading") return <FullPageSkeleton />;
  if (status === "signedIn") {
    const from = (location.state as { from?: unknown } | null)?.from;
    const to = typeof from === "string" && from !== "" && !from.startsWith("/sign") ? from : "/";
    return <Navigate to={to} replace />;
  }
  return <Outlet />;
}
