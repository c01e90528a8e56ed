import { Lock } from "lucide-react";
import { useState, type FormEvent } from "react";
import { useNavigate } from "react-router";
import { useT } from "../shell/i18n/i18n";
import { Button, Field, Input, Notice } from "../shell/kit";
import { useAccount } from "./AccountProvider";
import { accountErrorMessage, authResendCode, authSignIn, errorCode } from "./api";
import { AuthTitle, Checkbox, LinkButton, PasswordInput } from "./controls";
import { useRouteEmail } from "./pageState";
import { SocialSignIn } from "./SocialSignIn";

export function SignInPage() {
  const { t } = useT();
  const navigate = useNavigate();
  const { signedIn } = useAccount();
  const routeEmail = useRouteEmail();
  const [email, setEmail] = useState(routeEmail);
  const [password, setPassword] = useState("");
  const [remember, setRemember] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (email.trim() === "" || password === "" || busy) return;
    setBusy(true);
    setError(null);
    try {
      signedIn(await authSignIn(email, password, remember));
    } catch (failure) {
      if (errorCode(failure) === "emailNotConfirmed") {
        authResendCode(email).catch((resendError) => console.error("Could not resend the code", resendError));
        navigate("/verify", { state: { email } });
        return;
      }
      setError(accountErrorMessage(failure));
      setBusy(false);
    }
  };

  return (
    <form onSubmit={submit} className="flex flex-col gap-4" noValidate>
      <AuthTitle title={t("auth.signIn.title")}>{t("auth.signIn.subtitle")}</AuthTitle>
      <SocialSignIn divider={t("auth.social.orSignIn")} />
      {error && <Notice tone="error">{error}</Notice>}
      <Field label={t("auth.email")}>
        <Input
          type="email"
          name="email"
          autoComplete="email"
          autoFocus={routeEmail === ""}
          value={email}
          onChange={(event) => setEmail(event.target.value)}
        />
      </Field>
      <Field label={t("auth.password")}>
        <PasswordInput
          name="password"
          autoComplete="current-password"
          autoFocus={routeEmail !== ""}
          value={password}
          onChange={(event) => setPassword(event.target.value)}
        />
      </Field>
      <div className="flex items-center justify-between text-[13px]">
        <Checkbox checked={remember} onChange={setRemember}>
          {t("auth.keepSignedIn")}
        </Checkbox>
        <LinkButton onClick={() => navigate("/forgot-password", { state: { email } })}>{t("auth.forgotPassword")}</LinkButton>
      </div>
      <Button type="submit" variant="primary" className="w-full" loading={busy} disabled={email.trim() === "" || password === ""}>
        {t("auth.signIn.button")}
      </Button>
      <p className="text-center text-[13px] text-fg-secondary">
        {t("auth.signIn.new")}{" "}
        <LinkButton onClick={() => navigate("/sign-up", { state: { email } })}>{t("auth.signIn.create")}</LinkButton>
      </p>
      <p className="flex items-center justify-center gap-1.5 text-[12px] text-fg-muted">
        <Lock size={12} aria-hidden="true" />
        {t("auth.signIn.privacy")}
      </p>
    </form>
  );
}
