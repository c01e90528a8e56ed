// The machine running the tests may be busy with other builds: give the
// interface's asynchronous waits room, while a missing element still fails.
import { configure } from "@testing-library/dom";

configure({ asyncUtilTimeout: 10_000 });
