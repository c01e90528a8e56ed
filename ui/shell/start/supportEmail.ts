// The contact address for problem reports, fixed when the interface is built
// (VITE_SUPPORT_EMAIL), the same as the native build's default.
export const SUPPORT_EMAIL: string = import.meta.env.VITE_SUPPORT_EMAIL || "support@fernquill.com";
