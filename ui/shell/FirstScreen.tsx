import { useEffect, useState } from "react";
import { invoke } from "./bridge";

interface AppInfo {
  version: string;
  env: string;
}

// The first screen until the start-up sequence mounts the real interface.
export function FirstScreen() {
  const [info, setInfo] = useState<AppInfo | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    invoke<AppInfo>("app_info").then(setInfo, (e) => setError(String(e)));
  }, []);

  return (
    <main className="flex h-screen items-center justify-center bg-white text-neutral-900">
      <div className="text-center" data-ready={info ? "true" : undefined}>
        <h1 className="text-2xl font-semibold">Fern Quill</h1>
        {info && <p className="mt-2 text-sm text-neutral-500">Version {info.version}</p>}
        {error && <p role="alert" className="mt-2 text-sm text-red-600">{error}</p>}
      </div>
    </main>
  );
}
