// The route table: account pages, the first-run setup, and the frame's pages.
import { Navigate, type RouteObject } from "react-router";
import { AuthLayout } from "../../account/AuthLayout";
import { AuthOnly, RequireAccount } from "../../account/guards";
import { AppShell } from "../frame/AppShell";
import { NAV_ITEMS } from "../frame/nav";
import { OnboardingGate } from "../onboarding/OnboardingGate";
import { ErrorPage } from "./ErrorPage";
import { lazyPage } from "./lazyPage";

export const PAGE_ROUTES: Record<string, React.ReactNode> = {
  "/": lazyPage(() => import("../../journal/DashboardPage"), "DashboardPage", "dashboard"),
  "/timeline": lazyPage(() => import("../../timeline/TimelinePage"), "TimelinePage", "timeline"),
  "/ai": lazyPage(() => import("../../market/AnalysisPage"), "AnalysisPage", "analysis"),
  "/patterns": lazyPage(() => import("../../market/PatternsPage"), "PatternsPage", "patterns"),
  "/journal": lazyPage(() => import("../../journal/JournalPage"), "JournalPage", "journal"),
  "/rules": lazyPage(() => import("../../journal/RulesPage"), "RulesPage", "rules"),
  "/market-data": lazyPage(() => import("../../market/MarketDataPage"), "MarketDataPage", "market"),
  "/settings": lazyPage(() => import("../settings/SettingsPage"), "SettingsPage", "settings"),
};

const AUTH_PAGES: RouteObject[] = [
  { path: "/sign-in", element: lazyPage(() => import("../../account/SignInPage"), "SignInPage", "auth") },
  { path: "/sign-up", element: lazyPage(() => import("../../account/SignUpPage"), "SignUpPage", "auth") },
  { path: "/verify", element: lazyPage(() => import("../../account/VerifyEmailPage"), "VerifyEmailPage", "auth") },
  {
    path: "/forgot-password",
    element: lazyPage(() => import("../../account/ForgotPasswordPage"), "ForgotPasswordPage", "auth"),
  },
  {
    path: "/reset-password",
    element: lazyPage(() => import("../../account/ResetPasswordPage"), "ResetPasswordPage", "auth"),
  },
];

const notFound = (): never => {
  throw new Response("Not Found", { status: 404, statusText: "Not Found" });
};

export const ROUTES: RouteObject[] = [
  {
    element: <AuthOnly />,
    errorElement: <ErrorPage fullScreen />,
    children: [{ element: <AuthLayout />, children: AUTH_PAGES }],
  },
  {
    element: <RequireAccount />,
    errorElement: <ErrorPage fullScreen />,
    children: [
      { path: "/welcome", element: <Navigate to="/welcome/1" replace /> },
      {
        path: "/welcome/:step",
        element: lazyPage(() => import("../onboarding/OnboardingPage"), "OnboardingPage", "welcome"),
      },
      {
        element: <OnboardingGate />,
        children: [
          {
            element: <AppShell />,
            errorElement: <ErrorPage fullScreen />,
            children: [
              {
                errorElement: <ErrorPage />,
                children: [
                  ...NAV_ITEMS.map((item) => ({ path: item.path, element: PAGE_ROUTES[item.path] })),
                  {
                    path: "/journal/:id",
                    element: lazyPage(() => import("../../journal/TradePage"), "TradePage", "trade"),
                  },
                  { path: "*", loader: notFound, element: null },
                ],
              },
            ],
          },
        ],
      },
    ],
  },
];
