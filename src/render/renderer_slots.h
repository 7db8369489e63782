// renderer_slots.h -- the renderer table's slots in table order, each with the k3d_ function that fills it. Both
// renderers expand this one list: in their _local.h to declare their functions, at the bottom of their main file to
// fill their table. The types come from renderert's fields, and the table's designated initializers make the compiler
// hold the list to the fields' order.
#pragma once

#include <type_traits>

#include "render/renderer.h"

// X(field, function) for every slot, slot 0 first.
#define RENDERER_SLOTS(X)                   \
    X(initSystem, k3d_Init)                 \
    X(Close, k3d_Close)                     \
    X(Resize, k3d_Resize)                   \
    X(RenderObject, k3d_RenderObject)       \
    X(addObject, k3d_addObject)             \
    X(AddTexture, k3d_AddTexture)           \
    X(DeleteTexture, k3d_DeleteTexture)     \
    X(SetCamera, k3d_SetCamera)             \
    X(GetCameraMatrix, k3d_GetCameraMatrix) \
    X(GetBuffer, k3d_GetBuffer)             \
    X(ShowBuffer, k3d_ShowBuffer)           \
    X(ClearBuffer, k3d_ClearBuffer)         \
    X(ClearZBuffer, k3d_ClearZBuffer)       \
    X(RenderImage, k3d_RenderImage)         \
    X(SetLight, k3d_SetLight)               \
    X(renderQuad, k3d_renderQuad)           \
    X(setViewport, k3d_setViewport)         \
    X(resetViewport, k3d_resetViewport)     \
    X(QueryRenderer, k3d_QueryRenderer)

// Declares a renderer's function with the type of the slot it fills.
#define RENDERER_DECLARE(field, function) std::remove_pointer_t<decltype(renderert::field)> function;

// One designated initializer of a renderer's table.
#define RENDERER_ENTRY(field, function) .field = function,
