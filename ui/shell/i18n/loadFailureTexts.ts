// The texts a page shows when it cannot even load the interface's code: kept
// out of the dictionaries' chunk, which may be what failed to load, and used
// by the dictionaries for the same keys.
export const LOAD_FAILURE_TEXTS = {
  en: {
    "error.title": "Something went wrong on this page",
    "error.body":
      "An unexpected error stopped this page from showing. Your saved data is safe. Reload the app, or go back to the Dashboard.",
    "error.reload": "Reload",
    "error.restartedTitle": "Fern Quill was restarted",
    "error.restartedBody":
      "This page belongs to an earlier run and can no longer reach Fern Quill, whose address is new at every start. Open the address Fern Quill printed when it started (start it again first if it is not running). Your saved data is safe.",
  },
  id: {
    "error.title": "Terjadi kesalahan di halaman ini",
    "error.body":
      "Sebuah kesalahan tak terduga membuat halaman ini tidak bisa ditampilkan. Data yang sudah tersimpan aman. Muat ulang aplikasi, atau kembali ke Dashboard.",
    "error.reload": "Muat Ulang",
    "error.restartedTitle": "Fern Quill telah dimulai ulang",
    "error.restartedBody":
      "Halaman ini milik sesi sebelumnya dan tidak bisa lagi terhubung ke Fern Quill, yang alamatnya baru setiap kali dimulai. Buka alamat yang ditampilkan Fern Quill saat dimulai (jalankan dulu bila belum berjalan). Data yang sudah tersimpan aman.",
  },
} as const;
