// The session read of the start: it needs no journal, so it goes out beside
// the journal's first load.
import { earlyRead } from "../shell/start/earlyRead";
import { authSession } from "./api";

export const sessionAtStart = earlyRead(authSession);
