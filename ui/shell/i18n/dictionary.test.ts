import { describe, it, expect } from "vitest";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { en } from "./en";
import { id } from "./id";

// Key inventory: top-level group, its number of keys, and its entry names in
// dictionary order. A name ending in "+" is a plural pair and stands for
// name.one followed by name.other.
const INVENTORY: ReadonlyArray<readonly [group: string, count: number, names: string]> = [
  ["common", 19, "loadingPage cancel delete keep dismiss close save saving saveChanges discard remove " +
    "required optional chooseFile clearAll all back connectionLost moreBelow"],
  ["error", 11, "title body notFoundTitle notFoundBody reload home details copy copied restartedTitle restartedBody"],
  ["db", 8, "error.title error.safe error.failed error.newer error.split error.retry error.noUpdate " +
    "error.checkFailed"],
  ["replacedJournal", 15, "refused title how.restore how.reset how.erase how.unknown notWritten typedLost " +
    "reloads reloaded.restore reloaded.reset reloaded.erase reloaded.unknown reloadedNotWritten reloadedTypedLost"],
  ["nav", 11, "dashboard timeline journal rules marketData patterns ai settings help group.trade " +
    "group.setup"],
  ["help", 2, "page opens"],
  ["sidebar", 8, "tagline dailyLimits trades losses online offline updateTitle updateDetail"],
  ["pairs", 17, "activePair allPairs everyPair search noMatch recent metals majors crosses custom " +
    "more moreCustom addCustom customPlaceholder add customSymbol pair"],
  ["currency", 3, "USD XAU XAG"],
  ["time", 15, "date time formatHint futureWarning weekendWarning openCalendar openTimePicker hour " +
    "minute typeAnyMinute now today weekendsMuted prevMonth nextMonth"],
  ["viewer", 10, "prev next loading loadError zoomIn zoomOut fit hint hintNav hintClose"],
  ["timeline", 28, "subtitle upload timeframe timeframeFilter tip showUpTo noneYet noneFor emptyBody " +
    "fullScreen openFullScreen source today yesterday chartAlt position delete.title " +
    "delete.body delete.alsoGoes delete.trades+ delete.analyses+ delete.drawing " +
    "delete.tags+ delete.tradesKept delete.confirm"],
  ["detail", 9, "tabDetails tabAi panel title deleteShot source tags notes notesPlaceholder"],
  ["draw", 68, "button done show hide clear tool.select tool.zone tool.line tool.arrow tone.support " +
    "tone.resistance tone.neutral calibrate recalibrate ocrReading ocrBusy ocrDone+ " +
    "ocrFailed ocrFailedManual calibratedOcr calibrateTip auto ai aiBusy noAi hint " +
    "calStep calPrice calSave calDone calInvalid calibrated calibratedAi needCalibration " +
    "autoDone+ autoNone aiDone aiDoneFull fullTip basicTip note.pattern note.above " +
    "note.below pattern.double_top pattern.double_bottom pattern.ascending_triangle " +
    "pattern.descending_triangle pattern.symmetrical_triangle pattern.bull_flag " +
    "pattern.bear_flag pattern.head_and_shoulders pattern.inverse_head_and_shoulders " +
    "pattern.range noteTitle from.image imageDone+ noImageCandles trend.up trend.down " +
    "trend.range from.candles from.ai loadFailed tones saveFailed"],
  ["context", 25, "title candle lastCandle partial open high low close trend.up trend.down trend.range " +
    "auto.up auto.down auto.range lastSwing swing.higherHigh swing.lowerHigh " +
    "swing.higherLow swing.lowerLow swing.high swing.low noCandles.noData " +
    "noCandles.before noCandles.after noCandles.gap"],
  ["tags", 3, "add name remove"],
  ["upload", 15, "title subtitleEmpty originNow originFileName originModified tip save detected note " +
    "notePlaceholder dropHere previewAlt onlyPngJpg sourceOther notImage"],
  ["ai", 24, "keyLevels readTitle observations levelsToWatch above below legacy levelsNote " +
    "analyzedAt inSeconds connectTitle connectBody setupLink localQuality " +
    "localQualityLink intro reading analyze analyzeAgain slowNote withMarks sentTo " +
    "runsLocal notAdvice"],
  ["provider", 46, "title local chatgpt gemini chatgptHint geminiHint chatgptApiNotice geminiApiNotice " +
    "geminiKeyPlaceholder openai anthropic localHint openaiHint anthropicHint provider " +
    "providerDesc none serverUrl serverUrlLocal serverUrlCloud model depth depth.auto " +
    "depth.basic depth.full depthAuto depthFixed modelPlaceholder apiKey apiKeyDesc " +
    "savedInKeychain keyringFailed keysNotSwitched keySetAside testing test contacting localServer serverFound waitingReply " +
    "firstRequest connectedIn checkedAt cloudNotice localNotice localQuality"],
  ["status", 4, "connected checking error off"],
  ["settings", 116, "subtitle display language languageDesc theme theme.light theme.dark theme.system " +
    "numberFormat dateFormat followsLanguage timeFormat timeFormatDesc hour24 trading " +
    "defaultPair defaultPairDesc lastUsed defaultTimeframe defaultTimeframeDesc sessions " +
    "sessionsDesc session.ASIA session.LONDON session.NEW_YORK dataStorage " +
    "storageLocation storageDesc accountsHere accountsHereDesc librarySize backupExport " +
    "lastBackup noBackup backUpNow reset.title reset.desc reset.settingsButton " +
    "reset.eraseButton reset.settingsTitle reset.settingsBody reset.settingsConfirm " +
    "reset.eraseTitle reset.eraseBody reset.typeWord reset.word reset.eraseConfirm " +
    "restore.title restore.desc restore.button restore.modalTitle restore.body " +
    "restore.loading restore.empty restore.newer restore.otherMac restore.confirm " +
    "restore.stepSafety restore.stepRestoring restore.done restore.beforeRestore restore.beforeUpdate " +
    "restore.error.damaged restore.error.screenshotUnreadable restore.error.unreadable " +
    "restore.error.noSpace restore.error.gone restore.error.outside restore.error.otherAccount " +
    "restore.error.notOpen restore.error.notABackup restore.error.newer restore.error.safetyFailed " +
    "restore.error.failed " +
    "backingUp backupDone about " +
    "about.version about.versionValue about.channel.test about.channel.development " +
    "about.whatsNew about.updates about.check about.download about.checking about.latest " +
    "about.available about.failed about.failedServer about.status.latest " +
    "about.status.available about.status.failed account account.signedInWithEmail " +
    "account.signOut account.deleteTitle account.deleteDesc account.deleteButton " +
    "account.deleteDialogTitle account.deleteBody account.deleteDataStays account.eraseFailed font fontDesc " +
    "fontDefault fontWeight fontWeightDesc fontWeight.normal fontWeight.thick textSize " +
    "textSizeDesc textSize.0.9 textSize.1 textSize.1.1 textSize.1.25"],
  ["journal", 57, "subtitle exportCsv logTrade exported+ showInFinder totalTrades winRate wins+ losses+ " +
    "plannedRR avgPerTrade bestSetup bestNote bestNeeds period.thisWeek period.thisMonth " +
    "period.allTime periodNote.thisWeek periodNote.thisMonth periodNote.allTime period " +
    "result.All result.Wins result.Losses outcomeFilter search filters filtersCount setup " +
    "direction plan emotion buy sell followed broken any showing col.date col.pair " +
    "col.direction col.setup col.entry col.stopLoss col.takeProfit col.outcome col.rr " +
    "col.plan col.images emptyTitle emptyBody noMatch clearFilters clearDay"],
  ["review", 32, "title prompt+ needMore+ run retry rerun writing scope+ strengths weaknesses " +
    "noStrengths noWeaknesses actions small source analyzed stale session fact.overall " +
    "fact.group fact.planKept fact.planBroken fact.planReview fact.afterLoss " +
    "fact.overLimit fact.noStop fact.rrBelow fact.rrKept fact.brokenRule"],
  ["page", 5, "range perPage nav prev next"],
  ["outcome", 4, "open win loss be"],
  ["trade", 54, "newSubtitle editSubtitle logTitle editTitle deleteConfirm saveEntry screenshots " +
    "images+ before after when timeframe removeImage zoomImage zoom dropTitle dropSub " +
    "timelineButton details direction entry lot stopLoss takeProfit plannedRR auto " +
    "belowMin outcome setup newSetup setupName emotion followedPlan rulesNotMet " +
    "allRulesMet everyRuleMet markedBroken reasonPlaceholder notes notesPlaceholder " +
    "err.entry err.stopLoss err.takeProfit noStopLoss rrNeedsLevels err.lot err.buySl " +
    "err.sellSl err.buyTp err.sellTp gone viewerTitle viewerMeta"],
  ["emotion", 5, "CALM HESITANT FEARFUL FOMO REVENGE"],
  ["picker", 7, "title subtitle selected add none chooseSubtitle chooseTitle"],
  ["checklist", 15, "title subtitle lockedLoss lockedTrade notMet+ allMet continue tradesToday " +
    "lossesToday noRules rulesMet overrideReason overridePlaceholder logAnyway"],
  ["rules", 36, "subtitle saved count+ generate generateReady generateNotReady intro drag placeholder " +
    "isRequired rule removeRule addRule emptyRemoved dailyLimits maxTrades maxLosses " +
    "minRR minRRHint lock lockDesc err.whole err.rr mostBroken last30 brokenNote noBroken " +
    "aiAdded+ default.1 default.2 default.3 default.4 default.5 default.6"],
  ["gen", 27, "title subtitle style timeframe sessions learn learnDesc notes notesPlaceholder " +
    "cloudFooter localFooter regenerate add+ generate writing firstLoad suggestions " +
    "selectAll selectNone addedNote echo catalogEmpty offLanguage offLanguageNote " +
    "localNote picking"],
  ["market", 147, "subtitle importCsv candles noData coverage brokerData col.timeframe col.timeframeShort col.from col.to " +
    "col.candles col.gaps col.lastImport col.status col.date col.time col.open col.high " +
    "col.low col.close col.tickvol gapsNote matching auto matchingIntro noShots matchedOf " +
    "unmatchedNote+ partialNote+ allMatched review brokerTitle serverTz brokerNote " +
    "brokerChangeNote zoneMismatch zoneFix zoneConverting zoneConverted+ fileZoneMismatch " +
    "fileZoneUse zoneUs zoneEu guideTitle step1 step2 step3 step4 step5 emptyTitle " +
    "emptyTitleAll emptyBody emptyDrop otherPairs timeframes+ todayAt gap+ upToDate " +
    "behind+ reviewTitle reviewHint notCsv importTitle fileMeta loadingRead loadingCheck " +
    "loadingNote convertNote importing importN+ update importPlain chipPair fromName " +
    "chipTf detected rows+ showingLast sumCandles sumExisting sumNew sumNoNew sumGaps+ " +
    "sumNoGaps sumSkipped imported errEmpty errHeader errRows errTimeframe importRunning zoneChangedElsewhere candlesChangedElsewhere zoneClash candleWorkLost importStopped+ zoneChangeStopped+ fileTurnedAway gapsTitle " +
    "gapLength missingCandles+ gapHint holidayBreaks holidayNote holidays+ minutes hours " +
    "sumHolidays+ holiday.newYear holiday.mlk holiday.presidents holiday.goodFriday " +
    "holiday.memorial holiday.juneteenth holiday.independence holiday.labor " +
    "holiday.thanksgiving holiday.dayAfterThanksgiving holiday.christmasEve " +
    "holiday.christmas holiday.newYearsEve extNote review.noDataTitle review.noDataHint " +
    "review.beforeTitle review.beforeHint review.afterTitle review.afterHint " +
    "review.partialTitle review.partialHint review.lag review.closedNote openInTimeline"],
  ["patterns", 103, "subtitle emptyTitle emptyBody choosePair choosePairBody goMarketData pastData " +
    "current now currentNote settings window lookAhead candles+ minSimilarity history " +
    "historyAll history1y history6m dataSource dataSourceValue method methodValue " +
    "searched searchedValue tooEarly found foundNote continued reversed sideways " +
    "ofMatches avgMove overNext noMatches whatNext nextCandles continuedUp continuedDown " +
    "topMatches viewAll showTop after matchPct disclaimer latest searchFrom " +
    "searchFromNote useLatest tfNoData tfMissing search matchTitle previous nextMatch " +
    "nowTitle thenTitle unknown afterN moveAfter reachedIn candlesN maxDrawdown " +
    "priceChange atrNote why overall shape slope volatility sessionLabel session.asia " +
    "session.london session.newYork nowIs journalDay yourNote moreTrades noTradeThatDay " +
    "back dataSubtitle ai.prompt ai.connect ai.explain ai.retry ai.writing ai.title " +
    "ai.local ai.source fact.up fact.down fact.split fact.skew fact.avg fact.sampleFew " +
    "fact.sampleModest fact.sampleOk fact.top fact.outcome.continued " +
    "fact.outcome.reversed fact.outcome.sideways fact.worst"],
  ["auth", 77, "switching.title switching.signedInAs switching.notice switching.privacy pitch " +
    "pitchText benefit.timeline benefit.timelineText benefit.checklist " +
    "benefit.checklistText benefit.candles benefit.candlesText benefit.local " +
    "benefit.localText previewTrend terms privacy email password newPassword fullName " +
    "showPassword hidePassword keepSignedIn forgotPassword signIn.title signIn.subtitle " +
    "signIn.button signIn.new signIn.create signIn.privacy signUp.title signUp.subtitle " +
    "signUp.agree termsOfService and privacyPolicy signUp.button signUp.haveAccount " +
    "signUp.signIn strength.empty strength.short strength.mix strength.good " +
    "strength.strong verify.title verify.before verify.after verify.button " +
    "verify.differentEmail codeLabel codeDigit resendIn notReceived resend codeResent " +
    "backToSignIn forgot.title forgot.subtitle forgot.button reset.title reset.before " +
    "reset.after reset.button updateAvailable updateDownload social.google social.waiting " +
    "social.waitingHint social.orSignIn social.orSignUp social.terms social.openFailed social.notOpened " +
    "social.openByHand social.address social.openLink"],
  ["analysis", 66, "subtitle emptyTitle emptyBody choosePair choosePairBody chooseScreenshot explaining " +
    "latestCandle shotBefore shotAfter shotPartial patternsNeedChartTime fromShotAt " +
    "legend.support legend.resistance legend.source trendRead uptrend downtrend range " +
    "aiExplanation factsOnly explainHint connectHint scenarios watch.above watch.below " +
    "watch.support watch.resistance watch.hl watch.lh watch.hlNote watch.lhNote " +
    "watch.range watch.rangeAbove watch.rangeBelow watch.endsUp watch.endsDown watch.note " +
    "openChecklist patternsSay patternsSplit patternsNote view noPatterns " +
    "noSimilarWindows searchingPatterns loading disclaimer fact.higher.up " +
    "fact.higher.down fact.higher.range fact.main.up fact.main.down fact.main.range " +
    "fact.belowResistance fact.aboveSupport fact.momentum.slowing fact.momentum.rising " +
    "fact.momentum.steady chart.resistance chart.support chart.hl chart.lh " +
    "chart.rangeHigh chart.rangeLow"],
  ["dashboard", 30, "title session.asia session.london session.newYork marketClosed winRate30 vsLast " +
    "noComparison thisWeek trades+ winRateShort tradesToday tradesLeft+ limitReached " +
    "adherence adherenceNote noTrades30 todaysTimeline latestTimeline screenshots+ " +
    "noShotsTitle noShotsBody openInTimeline checklistNote recentJournal viewAll noTrades"],
  ["activity", 20, "title days+ streak+ planStreak+ mode.result mode.plan range noTrades allFollowed " +
    "someFollowed note legend.none legend.loss legend.even legend.win legend.broke " +
    "legend.onPlan"],
  ["account", 19, "error.invalidCredentials error.emailNotConfirmed error.weakPassword " +
    "error.samePassword error.invalidCode error.emailTaken error.invalidEmail " +
    "error.emailUndeliverable error.signUpClosed error.rateLimited error.signedOut " +
    "error.termsRequired error.offline error.notConfigured error.keychain error.server " +
    "error.providerDisabled error.timedOut notRemembered"],
  ["app", 1, "version"],
  ["onboarding", 47, "step.start step.trading step.market step.ai skip continue finish start.title " +
    "start.titleNoName start.subtitle start.pair start.pairHint start.timeframeHint " +
    "trading.title trading.subtitle trading.sessions trading.limits trading.minRR " +
    "trading.limitsHint market.title market.subtitle market.zone market.zoneHint " +
    "market.drop market.dropHint market.skip ai.title ai.subtitle ai.local ai.private " +
    "ai.localBody ai.cloud ai.capable ai.cloudBody ai.none ai.noneBody done.title " +
    "done.titleNoName done.subtitle done.firstSteps done.paste done.pasteBody " +
    "done.checklist done.checklistBody done.candles done.candlesBody done.go"],
];

const TOTAL_KEYS = 1209;
const GROUP_COUNT = 40;
const PLURAL_PAIRS = 38;

// Placeholder names the callers pass, plus the platform words every lookup fills in.
const PLACEHOLDER_NAMES = new Set(
  (
    "a added avg b broke brokeN c closed contents count cp crosses current d date day days edge " +
    "email error example font format from high kept keptN kind length level list low majors matched " +
    "max median met min model month move n name names now outcome pair pct period picked price " +
    "provider q rate required rule s scope shot shown sim size source sp symbol tag target tf time " +
    "to total trade trend unmet v version vp what when wins word worst zone"
  ).split(" "),
);
const PLATFORM_WORDS = ["paste", "fileManager", "keychain", "os", "dataFolder", "backupFolder"];

// Texts joined to a neighbouring text by their caller: the space is part of the text.
const SPACE_EDGED: ReadonlyArray<readonly [key: string, edge: "start" | "end"]> = [
  ["pairs.moreCustom", "start"],
  ["viewer.hintNav", "start"],
  ["viewer.hintClose", "start"],
  ["ai.inSeconds", "start"],
  ["ai.sentTo", "end"],
  ["ai.runsLocal", "end"],
  ["market.fromName", "start"],
  ["market.detected", "start"],
  ["auth.verify.before", "end"],
  ["auth.reset.before", "end"],
];

const DICTIONARIES = [
  ["en", en],
  ["id", id],
] as const;

function expandNames(group: string, names: string): string[] {
  return names.split(" ").flatMap((name) =>
    name.endsWith("+")
      ? [`${group}.${name.slice(0, -1)}.one`, `${group}.${name.slice(0, -1)}.other`]
      : [`${group}.${name}`],
  );
}

const inventoryKeys = INVENTORY.flatMap(([group, , names]) => expandNames(group, names));

function placeholders(text: string): string[] {
  const names = new Set([...text.matchAll(/\{([A-Za-z0-9_]+)\}/g)].map((m) => m[1]));
  return [...names].sort();
}

describe("dictionary keys", () => {
  it(`both languages have the same ${TOTAL_KEYS} keys in the same order`, () => {
    expect(Object.keys(en)).toHaveLength(TOTAL_KEYS);
    expect(Object.keys(id)).toEqual(Object.keys(en));
  });

  it("the keys are exactly the key inventory, in inventory order", () => {
    const keys = Object.keys(en);
    expect(inventoryKeys.filter((k) => !(k in en))).toEqual([]);
    expect(keys.filter((k) => !inventoryKeys.includes(k))).toEqual([]);
    expect(keys).toEqual(inventoryKeys);
  });

  it("the inventory has 40 groups and 38 plural pairs, and each group its stated number of keys", () => {
    const groups = INVENTORY.map(([group]) => group);
    expect(new Set(groups).size).toBe(GROUP_COUNT);
    expect(groups).toHaveLength(GROUP_COUNT);
    const wrongCounts = INVENTORY.filter(
      ([group, count, names]) => expandNames(group, names).length !== count,
    ).map(([group]) => group);
    expect(wrongCounts).toEqual([]);
    expect(inventoryKeys).toHaveLength(TOTAL_KEYS);
    expect(new Set(inventoryKeys).size).toBe(TOTAL_KEYS);
    expect(inventoryKeys.filter((k) => k.endsWith(".one"))).toHaveLength(PLURAL_PAIRS);
  });

  it("every key sits in the group its prefix names", () => {
    const groups = new Set(INVENTORY.map(([group]) => group));
    expect(Object.keys(en).filter((k) => !groups.has(k.split(".")[0]))).toEqual([]);
  });

  it.each(DICTIONARIES)("%s: every .one key has its .other and every .other its .one", (_, dict) => {
    const unpaired = Object.keys(dict).filter((k) => {
      if (k.endsWith(".one")) return !(`${k.slice(0, -4)}.other` in dict);
      if (k.endsWith(".other")) return !(`${k.slice(0, -6)}.one` in dict);
      return false;
    });
    expect(unpaired).toEqual([]);
    expect(Object.keys(dict).filter((k) => k.endsWith(".one"))).toHaveLength(PLURAL_PAIRS);
  });
});

describe("dictionary texts", () => {
  it.each(DICTIONARIES)("%s: every text is a non-empty string", (_, dict) => {
    const bad = Object.entries(dict).filter(([, text]) => typeof text !== "string" || text.trim() === "");
    expect(bad.map(([k]) => k)).toEqual([]);
  });

  it("each key uses the same placeholders in both languages", () => {
    const mismatched = Object.keys(en)
      .filter((k) => placeholders(en[k]).join() !== placeholders(id[k] ?? "").join())
      .map((k) => `${k}: en {${placeholders(en[k]).join(",")}} id {${placeholders(id[k] ?? "").join(",")}}`);
    expect(mismatched).toEqual([]);
  });

  it.each(DICTIONARIES)("%s: placeholders are well formed and use known names", (_, dict) => {
    const known = new Set([...PLACEHOLDER_NAMES, ...PLATFORM_WORDS]);
    const strayBraces = Object.entries(dict)
      .filter(([, text]) => /[{}]/.test(text.replace(/\{[A-Za-z0-9_]+\}/g, "")))
      .map(([k]) => k);
    expect(strayBraces).toEqual([]);
    const unknown = Object.entries(dict).flatMap(([k, text]) =>
      placeholders(text)
        .filter((name) => !known.has(name))
        .map((name) => `${k}: {${name}}`),
    );
    expect(unknown).toEqual([]);
  });

  it.each(DICTIONARIES)("%s: .one texts write the digit 1 and .other texts take {count}", (_, dict) => {
    const badOne = Object.keys(dict).filter(
      (k) => k.endsWith(".one") && (!/(^|[^0-9])1([^0-9]|$)/.test(dict[k]) || dict[k].includes("{count}")),
    );
    const badOther = Object.keys(dict).filter((k) => k.endsWith(".other") && !dict[k].includes("{count}"));
    expect(badOne).toEqual([]);
    expect(badOther).toEqual([]);
  });

  it.each(DICTIONARIES.flatMap(([lang, dict]) => SPACE_EDGED.map(([key, edge]) => [lang, key, edge, dict] as const)))(
    "%s: %s keeps its space at the %s",
    (_, key, edge, dict) => {
      const text = dict[key];
      expect(text).toBeDefined();
      if (edge === "start") expect(text).toMatch(/^ \S/);
      else expect(text).toMatch(/\S $/);
    },
  );

  it.each(DICTIONARIES)("%s: no other text begins or ends with white space", (_, dict) => {
    const edged = new Set(SPACE_EDGED.map(([key]) => key));
    const padded = Object.entries(dict)
      .filter(([k, text]) => !edged.has(k) && text !== text.trim())
      .map(([k]) => k);
    expect(padded).toEqual([]);
  });

  it.each(DICTIONARIES)("%s: the sign-in pitch holds one line break", (_, dict) => {
    expect(dict["auth.pitch"].split("\n")).toHaveLength(2);
  });

  it.each([
    ["en", "pairs.noMatch", "No pair matches “{q}”. Add it as a custom symbol below."],
    ["en", "journal.wins.one", "1 win"],
    ["en", "journal.wins.other", "{count} wins"],
    ["id", "journal.wins.one", "1 win"],
    ["id", "journal.wins.other", "{count} win"],
    ["en", "timeline.tip", "Tip: paste with {paste} anywhere · ← → to browse · click the chart for full screen"],
    ["en", "market.zoneUs", "GMT+2 / +3 (US DST) — most brokers"],
    ["en", "market.zoneEu", "GMT+2 / +3 (EU DST)"],
    ["en", "pairs.moreCustom", " · {n} custom"],
    ["en", "ai.inSeconds", " in {s}s"],
    ["en", "journal.showInFinder", "Show in {fileManager}"],
    ["en", "settings.storageDesc", "{dataFolder} — stays on this computer unless you connect a cloud AI"],
    ["en", "db.error.title", "Fern Quill couldn’t open your journal"],
    ["en", "settings.about.latest", "You’re on the latest version · checked {time}"],
    ["en", "provider.connectedIn", "✓ Connected · responded in {s}s"],
    ["en", "patterns.foundNote", "Similarity ≥ {n}%"],
    ["en", "rules.default.1", "H4 & H1 trends are aligned"],
    ["en", "rules.default.3", "Risk ≤ 1% and RR at least 1:2"],
    ["en", "rules.default.6", "Trade only during London or New York session"],
    ["id", "rules.default.1", "Tren H4 & H1 searah"],
    ["id", "rules.default.2", "Entry di zona S/R yang sudah ditandai"],
    ["id", "rules.default.3", "Risiko ≤ 1% dan RR minimal 1:2"],
    ["id", "rules.default.4", "Tidak ada berita high-impact dalam 30 menit ke depan"],
    ["id", "rules.default.5", "Mindset tenang (tanpa revenge trading / FOMO)"],
    ["id", "rules.default.6", "Trade hanya di sesi London atau New York"],
    ["en", "gen.offLanguage", "Not in English"],
    ["id", "gen.offLanguage", "Bukan Bahasa Indonesia"],
    ["id", "pairs.customSymbol", "Simbol kustom"],
    ["id", "pairs.metals", "Logam"],
    ["id", "currency.USD", "Dolar AS"],
    ["id", "settings.session.NEW_YORK", "New York"],
    ["en", "settings.reset.word", "DELETE"],
    ["id", "settings.reset.word", "HAPUS"],
  ] as const)("%s %s reads exactly as written", (lang, key, text) => {
    const dict = lang === "en" ? en : id;
    expect(dict[key]).toBe(text);
  });
});

// Literal keys passed to the lookup functions in interface source. Test files are
// left out: they may look up unknown keys on purpose to exercise the fallback.
type KeyUse = { key: string; plural: boolean; where: string };

function literalKeyUses(source: string, file: string): KeyUse[] {
  const uses: KeyUse[] = [];
  const lineOf = (index: number) => source.slice(0, index).split("\n").length;
  const patterns: ReadonlyArray<readonly [RegExp, (m: RegExpMatchArray) => [fn: string, quote: string, body: string]]> = [
    [/\b(t|tn|translate)\(\s*(["'`])((?:\\.|(?!\2)[^\\\n])*)\2\s*[,)]/g, (m) => [m[1], m[2], m[3]]],
    [/\blookupText\(\s*[^,()]*,\s*(["'`])((?:\\.|(?!\1)[^\\\n])*)\1\s*[,)]/g, (m) => ["lookupText", m[1], m[2]]],
  ];
  for (const [pattern, parts] of patterns) {
    for (const m of source.matchAll(pattern)) {
      const [fn, quote, body] = parts(m);
      if (quote === "`" && body.includes("${")) continue;
      uses.push({ key: body, plural: fn === "tn", where: `${file}:${lineOf(m.index ?? 0)}` });
    }
  }
  return uses;
}

function missingKeys(uses: KeyUse[], dict: Record<string, string>): string[] {
  return uses
    .filter(({ key, plural }) => (plural ? !(`${key}.one` in dict && `${key}.other` in dict) : !(key in dict)))
    .map(({ key, plural, where }) => `${where} ${plural ? "tn" : "t"}("${key}")`);
}

const UI_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const I18N_DIR = path.dirname(fileURLToPath(import.meta.url));
const DATA_FILES = new Set([path.join(I18N_DIR, "en.ts"), path.join(I18N_DIR, "id.ts")]);

function sourceFiles(dir: string): string[] {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) return entry.name === "node_modules" || entry.name.startsWith(".") ? [] : sourceFiles(full);
    if (!/\.tsx?$/.test(entry.name) || /\.(test|spec)\.tsx?$/.test(entry.name)) return [];
    return DATA_FILES.has(full) ? [] : [full];
  });
}

describe("keys looked up by the interface source", () => {
  it("the scanner recognises literal lookups and skips computed ones", () => {
    const sample = [
      `t("nav.journal")`,
      `tn('journal.wins', n, { count })`,
      "translate(`time.futureWarning`)",
      `lookupText(locale, "pairs.noMatch", { q })`,
      `lookupText("id", 'common.cancel')`,
      "t(`emotion.${code}`)",
      `t("draw.pattern." + name)`,
      `t(key)`,
      `value.split("x")`,
      `format("nav.journal")`,
    ].join("\n");
    expect(literalKeyUses(sample, "sample.ts")).toEqual([
      { key: "nav.journal", plural: false, where: "sample.ts:1" },
      { key: "journal.wins", plural: true, where: "sample.ts:2" },
      { key: "time.futureWarning", plural: false, where: "sample.ts:3" },
      { key: "pairs.noMatch", plural: false, where: "sample.ts:4" },
      { key: "common.cancel", plural: false, where: "sample.ts:5" },
    ]);
    expect(
      missingKeys(
        [
          { key: "journal.wins", plural: true, where: "a.ts:1" },
          { key: "journal.wins", plural: false, where: "a.ts:2" },
          { key: "nav.nope", plural: false, where: "a.ts:3" },
        ],
        en,
      ),
    ).toEqual([`a.ts:2 t("journal.wins")`, `a.ts:3 t("nav.nope")`]);
  });

  it("every literal key passed to t, tn, translate or lookupText exists", () => {
    expect(fs.existsSync(UI_DIR)).toBe(true);
    const uses = sourceFiles(UI_DIR).flatMap((file) =>
      literalKeyUses(fs.readFileSync(file, "utf8"), path.relative(UI_DIR, file)),
    );
    expect(missingKeys(uses, en)).toEqual([]);
  });
});
