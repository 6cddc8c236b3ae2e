// Resource and control ids of the window library: the dialog templates, the controls of the main
// dialog, the icon, the embedded fonts and pages. The resource script and the code share them.
#pragma once

#define IDD_ABOUTBOX 100
#define IDD_PATCHCLIENTUI 102
#define IDR_MAINFRAME 129

#define IDC_SETTINGS 1011
#define IDC_LOGIN 1012
#define IDC_USERNAME 1014
#define IDC_PASSWORD 1015
#define IDC_REMEMBER 1016
#define IDC_FILE_PROGRESS 1023
#define IDC_TOTAL_PROGRESS 1025
#define IDC_REMEMBER_LABEL 1033
#define IDC_BROWSER 1036
#define IDC_LOADING 1037
#define IDC_ABOUT_PRODUCT 1040
#define IDC_ABOUT_MAKER 1041

// Command ids that no control of the main dialog bears; routed to commands all the same.
#define IDC_HOME 1010
#define IDC_REGISTER 1007
#define IDC_ACCOUNT 1008
#define IDC_QUIT 1005

#define IDM_ABOUTBOX 0x0010

#define IDF_LARK_FANCY 2001
#define IDF_FIELD_FONT 2003
#define RT_PARCHMENT 2110

// The window class of the browser control's container in the dialog template.
#define LARK_BROWSER_CLASS L"LarkBrowserHost"
