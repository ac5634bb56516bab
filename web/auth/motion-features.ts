// The part of the animation library the sign-in screen draws with, loaded on its own.
import { domAnimation } from "motion/react";

export default domAnimation;
