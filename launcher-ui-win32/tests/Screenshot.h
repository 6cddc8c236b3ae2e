// Pictures of a window for the tests: taken from the screen, saved and read back as PNG (8-bit
// RGB, the one form this writer makes), and compared.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // rows top to bottom, 3 bytes a pixel

    uint32_t At(int x, int y) const {
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return (p[0] << 16) | (p[1] << 8) | p[2];
    }
};

// The window as it is on the screen (its client area and frame).
Picture CaptureWindow(HWND window);
bool SavePng(const Picture& picture, const std::string& path);
// Reads a PNG written by SavePng; false for anything else.
bool LoadPng(const std::string& path, Picture& picture);
// The share of pixels (0 to 1) whose colour differs from `colour` by more than `tolerance` in a
// channel.
double ShareUnlike(const Picture& picture, uint32_t colour, int tolerance);
// The share of pixels that differ by more than `tolerance` in a channel; 1 when the sizes differ.
double ShareDifferent(const Picture& a, const Picture& b, int tolerance);
