// The plug-in's state and routines shared by its two source units. These
// are internal to libondule.so; only main_entry is exported.
#pragma once

#include "host_record.h"
#include "toolbox.h"

// Entry point and host interface.
extern HostRecord* gStuff;
extern int16_t gResult;
extern uint8_t showPrev;
extern Boolean showparmsdialog;

// Engine geometry, set by Prepare and Start. side, gMaxrad and the radius
// index are 32-bit so that areas up to 32767 pixels on a side fit; for areas
// up to 5792 pixels they hold exactly the 16-bit values.
extern int32_t gCols, gRows, tilewidth, tileheight;
extern int16_t gXcent, gYcent;
extern int32_t side, gMaxrad;
extern Fixed gSqueeze, gUnsqueeze;
extern int32_t totalpixels, donepixels;
extern int16_t interpmethod, gNumchans;
extern int16_t gAmount, gRidges, gWhich;
extern Fixed* coords;
extern CursHandle watch;

// Displacement tables.
extern int16_t* index_table;
extern Fract* sin_table;
extern Fract* cos_table;
// Whether tiles and the preview are mapped by the AVX2 loops; read again
// at every Prepare.
extern Boolean gAvx2Mapping;

bool EnsureParamBlock(HostRecord* record);
void SSetRect(Rect* rect, int16_t left, int16_t top, int16_t right, int16_t bottom);
Boolean TestAbort();
void UpdateProgress(int32_t done, int32_t total);
void CallHostProc(int16_t selector, HostWord* word);
void Interpolate2D(Fixed* coordinates, uint8_t* srcBase, uint8_t* dstBase, int16_t rows,
                   int16_t cols, int32_t srcRowStride, int32_t srcColStride, int32_t dstRowStride,
                   int32_t dstColStride, int16_t top, int16_t bottom, int16_t left, int16_t right,
                   int16_t method);
int16_t DisplayPixels(PreviewPixelMap* pixelMap, const int32_t* srcBounds, int32_t dstRow,
                      int32_t dstCol);

void DoPrepare();
void DoStart();
void DoContinue();
void DoFinish();
void Cleanup();
void DoSetup();
// The filter's own mapping of `count` pixels of area row y, at columns x0,
// x0 + step, ...: their source (row, column) pairs, written to out. Tiles
// map every column, the preview every pixelstep-th.
void MapRow(int16_t style, int32_t y, int32_t x0, int32_t step, int32_t count, Fixed* out);

// The dialogs (ondule_ui.cpp).
Boolean DoParameters();
Boolean DoOldParameters();

// The preview dialog's offscreen graph, preview image, profile graph and
// the items it draws itself.
Boolean CreateOffscreenBitMap(GrafPtr* newPort, const Rect* bounds);
void DestroyOffscreenBitMap(GrafPtr port);
Boolean MakePrev();
void UpdatePrev();
void CalcPrev();
void Drawcurve();
void DopBox(DialogPtr dialog, int16_t item);
void DoBox(DialogPtr dialog, int16_t item);
void DoSlider1(DialogPtr dialog, int16_t item);
void DoSlider2(DialogPtr dialog, int16_t item);

// Dialog utilities shared by both dialogs.
void CenterDialog(Handle dlogTemplate);
Boolean DialogFilter(DialogPtr dialog, EventRecord* event, int16_t* itemHit);
void FlashDialogButton(DialogPtr dialog, int16_t item);
void OutlineOK(DialogPtr dialog, int16_t item);
Boolean TestEvent();
