#pragma once

/** The editor's fixed geometry: its size on opening, its resize limits and its proportion. */
namespace EditorSizing
{
constexpr int initialWidth = 1100;
constexpr int initialHeight = 700;
constexpr int minWidth = 660;
constexpr int minHeight = 420;
constexpr int maxWidth = 2200;
constexpr int maxHeight = 1400;
constexpr double aspectRatio = (double) initialWidth / (double) initialHeight;
} // namespace EditorSizing
