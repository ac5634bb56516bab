export * from "./app-update-store";
export { AppUpdateToasts, shouldAutoInstall } from "./app-update-toasts";
export { UpdateToast, type UpdateToastProps } from "./update-toast";
