import { useState, type FormEvent } from "react";
import { useNavigate } from "react-router";
import { useT } from "../shell/i18n/i18n";
import { Button, Field, Input, Notice } from "../shell/kit";
import { accountErrorMessage, authRequestPasswordReset } from "./api";
import { emailValid } from "./checks";
import { AuthTitle, BackToSignIn } from "./controls";
import { useRouteEmail } from "./pageState";

export function ForgotPasswordPage() {
  const { t } = useT();
  const navigate = useNavigate();
  const [email, setEmail] = useState(useRouteEmail());
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!emailValid(email) || busy) return;
    setBusy(true);
    setError(null);
    try {
      await authRequestPasswordReset(email);
      navigate("/reset-password", { state: { email: email.trim() } });
    } catch (failure) {
      setError(accountErrorMessage(failure));
      setBusy(false);
    }
  };

  return (
    <form onSubmit={submit} className="flex flex-col gap-4" noValidate>
      <BackToSignIn email={email} />
      <AuthTitle title={t("auth.forgot.title")}>{t("auth.forgot.subtitle")}</AuthTitle>
      {error && <Notice tone="error">{error}</Notice>}
      <Field label={t("auth.email")}>
        <Input type="email" name="email" autoComplete="email" autoFocus value={email} onChange={(event) => setEmail(event.target.value)} />
      </Field>
      <Button type="submit" variant="primary" className="w-full" loading={busy} disabled={!emailValid(email)}>
        {t("auth.forgot.button")}
      </Button>
    </form>
  );
}
