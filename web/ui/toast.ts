// Toasts: every part of the interface raises them through this function; the
// window's one toast host renders them.
export { toast } from "sonner";
