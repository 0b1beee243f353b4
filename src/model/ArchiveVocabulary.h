#pragma once

// The engines' words a page speaks: archive entries, creation formats and levels, and which
// files the program opens as archives. Pages include this header (or the model's own) and never
// an engine header, so what the views may know of the engines is decided in one place.
#include "engines/ArchiveEngine.h"
#include "engines/ArchiveFileTypes.h"
