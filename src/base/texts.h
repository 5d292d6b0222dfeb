#pragma once

#include <string_view>

// Every Dutch text the native side shows the user, in one place. The page
// has its own texts; these are the native ones: error descriptions, dialog
// and menu labels, and the words the exports write into a document.
namespace pagelark::texts {

// File errors (FileError).
inline constexpr std::string_view noSuchFile = "Het bestand bestaat niet.";
inline constexpr std::string_view corruptFile = "Het bestand is beschadigd of heeft een onbekende indeling.";
inline constexpr std::string_view writeUnknown = "Het bestand kan door een onbekende fout niet worden bewaard.";
inline constexpr std::string_view unsupported = "Deze functie wordt niet ondersteund.";
inline constexpr std::string_view unknownError = "Onbekende fout.";

// Store errors (StoreError) and unreadable data.
inline constexpr std::string_view unreadableDocument =
    "Het bewaarde document kan niet worden gelezen. Pagelark overschrijft het niet.";
inline constexpr std::string_view invalidImage = "Kies een geldige PNG- of JPEG-afbeelding.";
inline constexpr std::string_view missingImage = "Een afbeelding ontbreekt. Het bestaande exportbestand blijft bewaard.";
inline constexpr std::string_view invalidExport = "Dit document kan niet veilig worden geëxporteerd.";
inline constexpr std::string_view undecodableData =
    "De gegevens kunnen niet worden gelezen, omdat ze niet de juiste indeling hebben.";

// A file, folder or link that no application on this system opens.
inline constexpr std::string_view cannotOpenTitle = "Openen mislukt";
inline constexpr std::string_view cannotOpen = "Pagelark kan dit niet openen.";
inline constexpr std::string_view cannotOpenDetail =
    "Er is geen programma ingesteld dat dit opent, of het programma kon niet starten:";
inline constexpr std::string_view closeButton = "_Sluiten";

// A file that kept changing while it was read.
inline constexpr std::string_view fileChanged = "Het bestand veranderde terwijl Pagelark het las. Probeer het opnieuw.";

// A save of a document that was already archived or discarded by starting a
// new document.
inline constexpr std::string_view staleDocument =
    "Dit document is al gearchiveerd of vervangen door een nieuw document en wordt niet meer bewaard.";

// A second Pagelark on the same notes, from another login session (one
// session has one Pagelark), or a Pagelark started without a session bus.
inline constexpr std::string_view storeInUse =
    "Pagelark is al geopend met dezelfde notities, bijvoorbeeld in een andere sessie. "
    "Sluit die Pagelark eerst, zodat er niets verloren gaat.";

// The whisper.cpp tool chosen in the settings.
inline constexpr std::string_view chosenToolMissing =
    "Het gekozen programma voor spraakherkenning ontbreekt of kan niet worden gestart. "
    "Kies het opnieuw bij Instellingen.";
inline constexpr std::string_view notAProgram = "Dit bestand is geen programma dat Pagelark kan starten.";
inline constexpr std::string_view chooseToolTitle = "Programma voor spraakherkenning kiezen";
inline constexpr std::string_view chooseButton = "_Kiezen";
inline constexpr std::string_view cancelButton = "_Annuleren";
// The settings' note on a screenshot folder that is not watched.
inline constexpr std::string_view screenshotDirInDataFolder =
    "Deze map ligt in de gegevensmap van Pagelark en wordt daarom niet bewaakt: Pagelark zou zijn eigen kopieën "
    "steeds opnieuw importeren. Kies een andere map voor schermafbeeldingen.";

// The archive and search commands.
inline constexpr std::string_view unknownArchiveEntry = "Dit document staat niet (meer) in het archief.";
inline constexpr std::string_view invalidSearch = "Deze zoekopdracht kan niet worden uitgevoerd.";

// A bridge request whose reply was dropped unanswered.
inline constexpr std::string_view abandonedRequest = "De opdracht is afgebroken voordat er een antwoord was.";

// Text recognition (OcrError).
inline constexpr std::string_view ocrUnreadableImage = "Deze afbeelding kan niet worden gelezen.";
inline constexpr std::string_view ocrImageTooLarge = "Deze afbeelding is te groot om de tekst erin te herkennen.";
inline constexpr std::string_view ocrEngineUnavailable =
    "Tekstherkenning is niet beschikbaar: Tesseract met de Nederlandse en Engelse taalbestanden ontbreekt.";
inline constexpr std::string_view ocrRecognitionFailed = "De tekst in deze afbeelding kon niet worden herkend.";
inline constexpr std::string_view ocrTimedOut = "Het herkennen van de tekst in deze afbeelding duurde te lang.";
inline constexpr std::string_view ocrCancelled = "Het herkennen van de tekst is afgebroken.";
inline constexpr std::string_view ocrInvalidSidecar = "De bewaarde tekst van deze afbeelding is beschadigd.";
inline constexpr std::string_view ocrUnknown = "Onbekende fout bij het herkennen van tekst.";

// The save dialogs of the exports.
inline constexpr std::string_view zipFilter = "Zip-archief";
inline constexpr std::string_view pdfFilter = "PDF-document";

// The reason the desktop app gives the session for holding up a logout.
inline constexpr std::string_view savingOnLogout = "Pagelark bewaart het document";

// The command line of the desktop app (`pagelark --help`). Each is a whole
// literal, so its data() ends in a NUL and can go to GLib as it is.
inline constexpr std::string_view toggleOption = "Toon of verberg het venster van Pagelark";
inline constexpr std::string_view showOption = "Toon het venster van Pagelark";
inline constexpr std::string_view hideOption = "Verberg het venster van Pagelark";
inline constexpr std::string_view hiddenOption = "Start zonder het venster te tonen";

// The tray menu of the desktop app.
inline constexpr std::string_view showMenuItem = "Toon Pagelark";
inline constexpr std::string_view stopMenuItem = "Stop Pagelark";

// The browser link in the settings panel: what to do in each state. The
// panel names the state itself just before ("koppeling ontbreekt").
inline constexpr std::string_view linkConnected =
    "Bij een schermafbeelding uit deze browser bewaart Pagelark de pagina.";
inline constexpr std::string_view linkManifestMissing =
    "Klik op \"Koppeling installeren\" en start de browser daarna opnieuw.";
inline constexpr std::string_view linkExtensionMissingChromium =
    "Open de extensiepagina van de browser, zet de ontwikkelaarsmodus aan en laad de map \"chromium\" "
    "uit de extensiemap met \"Uitgepakte extensie laden\".";
inline constexpr std::string_view linkExtensionMissingFirefox =
    "Installeer pagelark-firefox.xpi uit de extensiemap via about:addons.";
inline constexpr std::string_view linkNotRunning =
    "Start de browser om te zien of de koppeling werkt.";
inline constexpr std::string_view linkNoExtensionFolder = "De extensiemap is niet gevonden.";

// The desktop settings: the folder chooser, the login entry, the hot key.
inline constexpr std::string_view folderChooserTitle = "Kies een map met schermafbeeldingen";
inline constexpr std::string_view autostartComment = "Houdt de map met schermafbeeldingen in de gaten";
inline constexpr std::string_view gnomeShortcutFailed = "De sneltoets kon niet in GNOME worden ingesteld.";
inline constexpr std::string_view gnomeShortcutKeysTaken =
    "Alle sneltoetsen die Pagelark voorstelt zijn al in gebruik; kies er zelf een in de toetsenbordinstellingen "
    "voor het commando \"pagelark --toggle\".";
inline constexpr std::string_view gnomeShortcutNote =
    "Onder Wayland kan Pagelark zelf geen sneltoets vastleggen; \"Sneltoets instellen\" voegt er een toe aan de "
    "eigen sneltoetsen van GNOME.";
inline constexpr std::string_view waylandHotKeyNote =
    "Onder Wayland kan Pagelark geen eigen sneltoets vastleggen: kies in de toetsenbordinstellingen van je "
    "bureaublad een sneltoets voor het commando \"pagelark --toggle\".";

// The label before a chapter's source page in every export.
inline constexpr std::string_view sourceLabel = "Bron";

}  // namespace pagelark::texts
