// A module worker that fetches from the app origin.
const response = await fetch("/assets/data.txt");
self.postMessage(await response.text());
