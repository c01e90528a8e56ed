export { Badge, type BadgeTone } from "./Badge";
export { Button, type ButtonProps, type ButtonSize, type ButtonVariant } from "./Button";
export { Card, type CardProps } from "./Card";
export { Field, Input, Select, Textarea, type InputProps, type TextareaProps } from "./Field";
export { Modal, type ModalProps } from "./Modal";
export { Notice, type NoticeTone } from "./Notice";
export { PageHeader, type PageHeaderProps } from "./PageHeader";
export { Popover, type PopoverProps } from "./Popover";
export { ScrollX, ScrollY, type ScrollFadeProps } from "./ScrollFade";
export { Segmented, type SegmentedProps } from "./Segmented";
export {
  CardSkeleton,
  FullPageSkeleton,
  PageSkeleton,
  RowsSkeleton,
  SideSkeleton,
  SkeletonBar,
  SkeletonPanel,
  SplitSkeleton,
  StatsSkeleton,
  TableSkeleton,
} from "./Skeleton";
export { Switch } from "./Switch";
export { useElapsed } from "./useElapsed";
export { useRevealed } from "./useRevealed";
export { wait } from "./wait";
