import { useState, type FormEvent } from "react";
import { Navigate } from "react-router";
import { useT } from "../shell/i18n/i18n";
import { Button, Field, Notice } from "../shell/kit";
import { useAccount } from "./AccountProvider";
import { accountErrorMessage, authRequestPasswordReset, authResetPassword } from "./api";
import { passwordOk, RESEND_WAIT_S, useCountdown } from "./checks";
import { CodeInput } from "./CodeInput";
import { AuthTitle, BackToSignIn, PasswordInput, StrengthMeter } from "./controls";
import { useRouteEmail } from "./pageState";
import { ResendLine } from "./ResendLine";


export function ResetPasswordPage() {
  const email = useRouteEmail();
  if (email === "") return <Navigate to="/forgot-password" replace />;
  return <ResetPasswordForm email={email} />;
}

function ResetPasswordForm({ email }: { email: string }) {
  const { t } = useT();
  const { signedIn } = useAccount();
  const [code, setCode] = useState("");
  const [password, setPassword] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [resent, setResent] = useState(false);
  const [busy, setBusy] = useState(false);
  const countdown = useCountdown(RESEND_WAIT_S);
  const ready = code.length === 6 && passwordOk(password);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!ready || busy) return;
    setBusy(true);
    setError(null);
    try {
      signedIn(await authResetPassword(email, code, password));
    } catch (failure) {
      setError(accountErrorMessage(failure));
      setBusy(false);
    }
  };

  const resend = () => {
    setError(null);
    setResent(false);
    countdown.restart();
    authRequestPasswordReset(email).then(
      () => setResent(true),
      (failure) => setError(accountErrorMessage(failure)),
    );
  };

  return (
    <form onSubmit={submit} className="flex flex-col gap-4" noValidate>
      <BackToSignIn email={email} />
      <AuthTitle title={t("auth.reset.title")}>
        {t("auth.reset.before")}
        <strong className="text-fg">{email}</strong>
        {t("auth.reset.after")}
      </AuthTitle>
      {error && <Notice tone="error">{error}</Notice>}
      {resent && !error && <Notice tone="success">{t("auth.codeResent")}</Notice>}
      <CodeInput value={code} onChange={setCode} autoFocus />
      <Field label={t("auth.newPassword")}>
        <PasswordInput name="new-password" autoComplete="new-password" value={password} onChange={(event) => setPassword(event.target.value)} />
      </Field>
      <StrengthMeter password={password} />
      <Button type="submit" variant="primary" className="w-full" loading={busy} disabled={!ready}>
        {t("auth.reset.button")}
      </Button>
      <ResendLine left={countdown.left} onResend={resend} />
    </form>
  );
}
