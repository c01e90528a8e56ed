import { MailCheck } from "lucide-react";
import { useEffect, useRef, useState, type FormEvent } from "react";
import { Navigate, useNavigate } from "react-router";
import { useT } from "../shell/i18n/i18n";
import { Button, Notice } from "../shell/kit";
import { useAccount } from "./AccountProvider";
import { accountErrorMessage, authResendCode, authVerifyEmail } from "./api";
import { RESEND_WAIT_S, useCountdown } from "./checks";
import { CodeInput } from "./CodeInput";
import { AuthTitle, LinkButton } from "./controls";
import { useRouteEmail } from "./pageState";
import { ResendLine } from "./ResendLine";



export function VerifyEmailPage() {
  const email = useRouteEmail();
  if (email === "") return <Navigate to="/sign-up" replace />;
  return <VerifyEmailForm email={email} />;
}

function VerifyEmailForm({ email }: { email: string }) {
  const { t } = useT();
  const navigate = useNavigate();
  const { signedIn } = useAccount();
  const [code, setCode] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [resent, setResent] = useState(false);
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const countdown = useCountdown(RESEND_WAIT_S);

  const submit = async (event?: FormEvent) => {
    event?.preventDefault();
    if (code.length !== 6 || running.current) return;
    running.current = true;
    setBusy(true);
    setError(null);
    try {
      signedIn(await authVerifyEmail(email, code));
    } catch (failure) {
      setError(accountErrorMessage(failure));
      setBusy(false);
    } finally {
      running.current = false;
    }
  };

  // The sixth digit sends the code without a click.
  useEffect(() => {
    if (code.length === 6) void submit();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [code]);

  const resend = () => {
    setError(null);
    setResent(false);
    countdown.restart();
    authResendCode(email).then(
      () => setResent(true),
      (failure) => setError(accountErrorMessage(failure)),
    );
  };

  return (
    <form onSubmit={submit} className="flex flex-col gap-4" noValidate>
      <div className="flex h-10 w-10 items-center justify-center rounded-xl bg-sidebar text-accent">
        <MailCheck size={20} aria-hidden="true" />
      </div>
      <AuthTitle title={t("auth.verify.title")}>
        {t("auth.verify.before")}
        <strong className="text-fg">{email}</strong>
        {t("auth.verify.after")}
      </AuthTitle>
      {error && <Notice tone="error">{error}</Notice>}
      {resent && !error && <Notice tone="success">{t("auth.codeResent")}</Notice>}
      <CodeInput value={code} onChange={setCode} invalid={error !== null} autoFocus />
      <Button type="submit" variant="primary" className="w-full" loading={busy} disabled={code.length !== 6}>
        {t("auth.verify.button")}
      </Button>
      <ResendLine left={countdown.left} onResend={resend} />
      <LinkButton onClick={() => navigate("/sign-up", { state: { email } })}>{t("auth.verify.differentEmail")}</LinkButton>
    </form>
  );
}
