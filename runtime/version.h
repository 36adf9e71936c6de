// Version texts of the program: the one place that names them.
#pragma once

#define CV_PRODUCT_NAME "Corvane"
#define CV_VERSION_TEXT "1.6.30.147.5"
#define CV_PRODUCT_LONG_NAME "DVK Corvane"
#define CV_PLATFORM_TEXT "KLXP"
// The browser's answers to "CV_VERSION" and "CV_BrowserTypeID".
#define CV_BROWSER_VERSION_TEXT "141"
#define CV_BROWSER_TYPE_ID_TEXT "20"
// The product's contact texts ("CV_CONTACT_NAME", "CV_CONTACT_EMAIL", "CV_CONTACT_WWW").
#define CV_CONTACT_NAME_TEXT ""
#define CV_CONTACT_EMAIL_TEXT ""
#define CV_CONTACT_WWW_TEXT ""
#define CV_CONFIG_FORMAT_VERSION 141
#define CV_CONFIG_FORMAT_TEXT "141"

// User agents of the own HTTP client (http_version 0 selects the old one).
#define CV_USER_AGENT "Corvane/1.5"
#define CV_USER_AGENT_OLD "Arbelion/1.0"
