// A stand-in for the macros of <windows.h> on a build without it. Each name
// that <windows.h> turns into another one expands here to a compile error, so
// a portable name that would be renamed beside it fails on this build too.
#pragma once

#define VL_WINDOWS_MACRO(name) static_assert(false, #name " is a <windows.h> macro")

// Functions with an A and a W form.
#define PostMessage VL_WINDOWS_MACRO(PostMessage)
#define SendMessage VL_WINDOWS_MACRO(SendMessage)
#define SendMessageTimeout VL_WINDOWS_MACRO(SendMessageTimeout)
#define GetMessage VL_WINDOWS_MACRO(GetMessage)
#define DispatchMessage VL_WINDOWS_MACRO(DispatchMessage)
#define DeleteFile VL_WINDOWS_MACRO(DeleteFile)
#define CreateFile VL_WINDOWS_MACRO(CreateFile)
#define MoveFile VL_WINDOWS_MACRO(MoveFile)
#define CopyFile VL_WINDOWS_MACRO(CopyFile)
#define ReplaceFile VL_WINDOWS_MACRO(ReplaceFile)
#define CreateDirectory VL_WINDOWS_MACRO(CreateDirectory)
#define RemoveDirectory VL_WINDOWS_MACRO(RemoveDirectory)
#define GetFileAttributes VL_WINDOWS_MACRO(GetFileAttributes)
#define GetCommandLine VL_WINDOWS_MACRO(GetCommandLine)
#define GetModuleFileName VL_WINDOWS_MACRO(GetModuleFileName)
#define CreateMutex VL_WINDOWS_MACRO(CreateMutex)
#define OpenMutex VL_WINDOWS_MACRO(OpenMutex)
#define CreateFileMapping VL_WINDOWS_MACRO(CreateFileMapping)
#define OpenFileMapping VL_WINDOWS_MACRO(OpenFileMapping)
#define CreateProcess VL_WINDOWS_MACRO(CreateProcess)
#define ShellExecute VL_WINDOWS_MACRO(ShellExecute)
#define CreateEvent VL_WINDOWS_MACRO(CreateEvent)
#define GetEnvironmentVariable VL_WINDOWS_MACRO(GetEnvironmentVariable)
#define GetTempPath VL_WINDOWS_MACRO(GetTempPath)
#define GetUserName VL_WINDOWS_MACRO(GetUserName)
#define FormatMessage VL_WINDOWS_MACRO(FormatMessage)
#define LoadString VL_WINDOWS_MACRO(LoadString)
#define MessageBox VL_WINDOWS_MACRO(MessageBox)
#define CreateWindow VL_WINDOWS_MACRO(CreateWindow)
#define RegisterClass VL_WINDOWS_MACRO(RegisterClass)
#define DrawText VL_WINDOWS_MACRO(DrawText)
#define GetObject VL_WINDOWS_MACRO(GetObject)
#define Yield VL_WINDOWS_MACRO(Yield)

// Values and words.
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_COMMAND 0x0111
#define WM_USER 0x0400
#define SMTO_NORMAL 0x0000
#define INFINITE 0xFFFFFFFF
#define MAX_PATH 260
#define DELETE (0x00010000L)
#define ERROR 0
#define TRUE 1
#define FALSE 0
#define IN
#define OUT
#define OPTIONAL
#define CALLBACK
#define near
#define far
#define small char
#define interface struct
