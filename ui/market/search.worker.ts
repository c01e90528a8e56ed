// The similar-pattern search's own thread (a module worker).
import { createSearchHost, type SearchReply, type SearchRequest } from "./searchHost";

interface WorkerScope {
  postMessage(message: SearchReply): void;
  onmessage: ((event: MessageEvent<SearchRequest>) => void) | null;
}

const scope = self as unknown as WorkerScope;
const host = createSearchHost((reply) => scope.postMessage(reply));
scope.onmessage = (event) => host.receive(event.data);
