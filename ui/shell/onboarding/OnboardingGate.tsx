import { Outlet } from "react-router";

// Until the first-run setup exists every signed-in user goes straight to the frame.
export function OnboardingGate() {
  return <Outlet />;
}
