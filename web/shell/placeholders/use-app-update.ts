// The updater's hook as the router uses it: one stable start-up check per page.
const runStartupUpdateCheck = async () => {};

export function useAppUpdate() {
  return { runStartupUpdateCheck };
}
