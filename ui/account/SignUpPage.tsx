import { useState, type FormEvent } from "react";
import { useNavigate } from "react-router";
import { useT } from "../shell/i18n/i18n";
import { Button, Field, Input, Notice } from "../shell/kit";
import { useAccount } from "./AccountProvider";
import { accountErrorMessage, authSignUp } from "./api";
import { emailValid, passwordOk } from "./checks";
import { AuthTitle, Checkbox, HelpLink, LinkButton, PasswordInput, StrengthMeter } from "./controls";
import { useRouteEmail } from "./pageState";
import { SocialSignIn } from "./SocialSignIn";

export function SignUpPage() {
  const { t } = useT();
  const navigate = useNavigate();
  const { signedIn } = useAccount();
  const [name, setName] = useState("");
  const [email, setEmail] = useState(useRouteEmail());
  const [password, setPassword] = useState("");
  const [agreed, setAgreed] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const emailShownInvalid = email.trim() !== "" && !emailValid(email);
  const canSend = name.trim() !== "" && emailValid(email) && passwordOk(password) && agreed;

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!canSend || busy) return;
    setBusy(true);
    setError(null);
    try {
      const answer = await authSignUp(name, email, password);
      if (answer.account) signedIn(answer.account);
      else navigate("/verify", { state: { email: email.trim() } });
    } catch (failure) {
      setError(accountErrorMessage(failure));
      setBusy(false);
    }
  };

  return (
    <form onSubmit={submit} className="flex flex-col gap-4" noValidate>
      <AuthTitle title={t("auth.signUp.title")}>{t("auth.signUp.subtitle")}</AuthTitle>
      <SocialSignIn divider={t("auth.social.orSignUp")} />
      {error && <Notice tone="error">{error}</Notice>}
      <Field label={t("auth.fullName")}>
        <Input name="name" autoComplete="name" autoFocus value={name} onChange={(event) => setName(event.target.value)} />
      </Field>
      <Field
        label={t("auth.email")}
        hint={emailShownInvalid && <span className="text-[12px] text-bear">{t("account.error.invalidEmail")}</span>}
      >
        <Input
          type="email"
          name="email"
          autoComplete="email"
          invalid={emailShownInvalid}
          value={email}
          onChange={(event) => setEmail(event.target.value)}
        />
      </Field>
      <Field label={t("auth.password")}>
        <PasswordInput
          name="password"
          autoComplete="new-password"
          value={password}
          onChange={(event) => setPassword(event.target.value)}
        />
      </Field>
      <StrengthMeter password={password} />
      <Checkbox checked={agreed} onChange={setAgreed}>
        {t("auth.signUp.agree")}{" "}
        <HelpLink page="terms" strong>
          {t("auth.termsOfService")}
        </HelpLink>{" "}
        {t("auth.and")}{" "}
        <HelpLink page="privacy" strong>
          {t("auth.privacyPolicy")}
        </HelpLink>
      </Checkbox>
      <Button type="submit" variant="primary" className="w-full" loading={busy} disabled={!canSend}>
        {t("auth.signUp.button")}
      </Button>
      <p className="text-center text-[13px] text-fg-secondary">
        {t("auth.signUp.haveAccount")}{" "}
        <LinkButton onClick={() => navigate("/sign-in", { state: { email } })}>{t("auth.signUp.signIn")}</LinkButton>
      </p>
    </form>
  );
}
